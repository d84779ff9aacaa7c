import type { AuthValue } from '../../service/auth';
import { availableModes, type ConversationMode, type Segment } from '../../service/conversation';
import type { FormatKey } from '../../service/config';
import { answerTooLong, type ConvertValue } from '../../service/convert';
import type { LinkParseValue } from '../../service/linkParse';
import { templateSelectionLabel, type TemplateListValue } from '../../service/templates';
import type { DetectionValue } from '../../state/detection';
import type { SettingsValue } from '../../state/settings';
import type { IconName } from '../../ui/icons';
import { shortenFolder } from '../../ui/text';
import {
  FOLDER_LABEL_BUDGET,
  PANEL_FORMATS,
  TEXT_DEFAULT_FOLDER,
  TEXT_PARSE_FAILED,
  type PanelState,
} from './panelState';

/** Everything the panel is drawn from: its own state and the page's shared states. */
export interface PanelInputs {
  panel: PanelState;
  detection: DetectionValue;
  parse: LinkParseValue;
  auth: AuthValue;
  convert: ConvertValue;
  settings: SettingsValue;
  templates: TemplateListValue;
}

/** Turns a parse's segments into the text of one view; the model hands in a remembering version. */
export type Assemble = (segments: readonly Segment[], mode: ConversationMode, platform: string) => string;

export type PanelContent =
  | { kind: 'linkPending'; link: string }
  | { kind: 'parsing' }
  | { kind: 'parseError'; text: string }
  | { kind: 'editor' }
  | { kind: 'preview' }
  | { kind: 'guide' };

export interface FormatButton {
  key: FormatKey;
  label: string;
  icon: IconName;
  /** "loading" reads "转换中", "done" shows a check mark and "完成"; only the pressed button changes. */
  phase: 'idle' | 'loading' | 'done';
  disabled: boolean;
}

export interface PanelView extends PanelInputs {
  /** A newer detection waits beside hand-edited text: "新内容" takes it. */
  newContentWaiting: boolean;
  /** "清空" can be undone. */
  canUndoClear: boolean;
  /** The text is larger than the service converts: the formats are off and the panel says why. */
  tooLong: boolean;
  /** The stored sign-in is still being verified: the panel shows only "加载中…". */
  verifying: boolean;
  isLink: boolean;
  isLive: boolean;
  segments: readonly Segment[];
  modes: ConversationMode[];
  effectiveMode: ConversationMode;
  linkText: string;
  baseText: string;
  hasManual: boolean;
  canClear: boolean;
  workText: string;
  canConvert: boolean;
  displayName: string;
  avatar: string | null;
  previewLabel: string;
  showLinkIcon: boolean;
  editTool: 'edit' | 'finish' | null;
  showModeBar: boolean;
  content: PanelContent;
  folder: { full: string; label: string };
  templateName: string;
  converting: boolean;
  formatButtons: FormatButton[];
  copyButton: { text: string; disabled: boolean; copied: boolean };
  signInPrompt: boolean;
}

const COPY_TEXT = { idle: '公众号', copied: '已复制', error: '复制失败' } as const;

function nonEmpty(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

/** The panel's derived values, computed from its inputs alone. */
export function derivePanelView(inputs: PanelInputs, assemble: Assemble): PanelView {
  const { panel, parse, auth, convert, settings, templates } = inputs;
  // Hand-edited text stays with the detection it was made from while a newer one waits.
  const detection = panel.pinned ?? inputs.detection;
  const isLink = detection.kind === 'link';
  const parsed = isLink && parse.status === 'success';
  const segments = isLink ? parse.segments : [];
  const modes = availableModes(segments);
  const effectiveMode = modes.includes(panel.mode) ? panel.mode : 'assistantOnly';
  const linkText = segments.length > 0 ? assemble(segments, effectiveMode, parse.platform) : parse.markdown;
  const baseText = isLink ? linkText : detection.content;
  const hasManual = panel.manualText.trim() !== '';
  const canClear = detection.content !== '' || panel.editing || panel.manualText !== '';
  const workText = panel.editing || hasManual ? panel.manualText : baseText;
  let canConvert: boolean;
  if (panel.editing) canConvert = hasManual;
  else if (isLink) canConvert = parsed && workText !== '';
  // Text finished by hand is what gets converted, also when nothing was detected.
  else canConvert = detection.content !== '' || hasManual;

  const user = auth.isLoggedIn ? auth.userInfo : null;
  const displayName = nonEmpty(user?.username) ?? nonEmpty(user?.phone) ?? '';

  let previewLabel = '内容预览';
  if (parsed && parse.platform !== '') previewLabel = `内容预览 · 来自 ${parse.platform}`;
  else if (panel.editing) previewLabel = '内容预览 · 手动编辑';

  let content: PanelContent;
  if (isLink && !panel.parseRequested) content = { kind: 'linkPending', link: detection.content };
  else if (isLink && parse.status === 'loading') content = { kind: 'parsing' };
  else if (isLink && parse.status === 'error') content = { kind: 'parseError', text: parse.error || TEXT_PARSE_FAILED };
  else if (panel.editing) content = { kind: 'editor' };
  else if (workText !== '') content = { kind: 'preview' };
  else content = { kind: 'guide' };

  const fullFolder = settings.settings.downloadDir ?? settings.defaultDownloadDir ?? TEXT_DEFAULT_FOLDER;
  const converting = convert.status === 'loading';
  const tooLong = canConvert && answerTooLong(workText);
  const formatsDisabled = converting || !canConvert || tooLong || !auth.isLoggedIn;

  return {
    ...inputs,
    detection,
    newContentWaiting: panel.pinned !== null,
    canUndoClear: panel.cleared !== null,
    tooLong,
    verifying: auth.isChecking,
    isLink,
    isLive: detection.isLive,
    segments,
    modes,
    effectiveMode,
    linkText,
    baseText,
    hasManual,
    canClear,
    workText,
    canConvert,
    displayName,
    avatar: nonEmpty(user?.avatar),
    previewLabel,
    showLinkIcon: isLink,
    editTool: panel.editing ? 'finish' : workText !== '' ? 'edit' : null,
    showModeBar: parsed && modes.length > 1,
    content,
    folder: { full: fullFolder, label: shortenFolder(fullFolder, panel.homeDir ?? '', FOLDER_LABEL_BUDGET) },
    templateName: templateSelectionLabel(panel.template, templates),
    converting,
    formatButtons: PANEL_FORMATS.map((format) => {
      const pressed = panel.selectedFormat === format.key;
      let phase: FormatButton['phase'] = 'idle';
      if (pressed && convert.status === 'loading') phase = 'loading';
      else if (pressed && convert.status === 'success') phase = 'done';
      return { ...format, phase, disabled: formatsDisabled };
    }),
    copyButton: { text: COPY_TEXT[panel.copyState], disabled: !canConvert || panel.editing, copied: panel.copyState === 'copied' },
    signInPrompt: !auth.isLoggedIn && !auth.isChecking,
  };
}
