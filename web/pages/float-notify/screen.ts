import type { SavedFile } from '../../host';
import type { AuthValue } from '../../service/auth';
import { FORMATS, type FormatKey } from '../../service/config';
import { assembleConversation } from '../../service/conversation';
import { answerTooLong, TEXT_ANSWER_TOO_LONG, type ConvertValue } from '../../service/convert';
import type { LinkParseValue } from '../../service/linkParse';
import type { PlatformTable } from '../../service/sharePlatforms';
import type { DetectionValue } from '../../state/detection';
import type { SettingsValue } from '../../state/settings';
import { shortenFileName } from '../../ui/text';
import {
  TEXT_ANSWER_DETECTED,
  TEXT_BUSY,
  TEXT_COLLAPSE,
  TEXT_DEFAULT_FOLDER,
  TEXT_EXPAND,
  TEXT_OPEN_APP,
  TEXT_SAVED,
  textConvertTo,
  textLinkDetected,
} from './texts';

/** Seconds the notification stays up by itself. */
export const COUNTDOWN_START = 5;
/** Display columns a saved file's name may take in the result line. */
export const FILE_NAME_BUDGET = 46;

/** What the notification itself keeps between detections (everything else lives in the shared states). */
export interface FloatNotifyView {
  visible: boolean;
  countdown: number;
  hovered: boolean;
  /** The user acted, or an error or a result arrived: the countdown is gone for good. */
  engaged: boolean;
  expanded: boolean;
  format: FormatKey;
  /** Folder for the saved file; null means the host's default folder. */
  saveDir: string | null;
  /** The user picked these here, so later settings changes leave them alone. */
  formatChosen: boolean;
  dirChosen: boolean;
  /** The share-link parse may run only while this is set. */
  parseRequested: boolean;
  /** A conversion waits for the share-link parse to finish. */
  awaitingParse: boolean;
  localError: string | null;
  showQuickOptions: boolean;
  /** The user placed the window (restored or dragged); the host keeps it there when resizing. */
  positionCustomised: boolean;
  dragging: boolean;
}

export const INITIAL_VIEW: FloatNotifyView = {
  visible: false,
  countdown: COUNTDOWN_START,
  hovered: false,
  engaged: false,
  expanded: false,
  format: 'word',
  saveDir: null,
  formatChosen: false,
  dirChosen: false,
  parseRequested: false,
  awaitingParse: false,
  localError: null,
  showQuickOptions: false,
  positionCustomised: false,
  dragging: false,
};

/** Everything the screen is drawn from, taken together so one render sees one consistent moment. */
export interface FloatNotifySnapshot {
  view: FloatNotifyView;
  detection: DetectionValue;
  conversion: ConvertValue;
  parse: LinkParseValue;
  auth: AuthValue;
  settings: SettingsValue;
}

export const isLink = (s: FloatNotifySnapshot) => s.detection.kind === 'link';

export const isBusy = (s: FloatNotifySnapshot) => s.conversion.status === 'loading' || s.parse.status === 'loading';

export const shownError = (s: FloatNotifySnapshot): string | null => s.view.localError ?? s.conversion.error;

/** The text a parsed share link converts to: its answers only, or the service's whole Markdown. */
export function linkAnswer(parse: LinkParseValue, platforms: PlatformTable): string {
  if (parse.segments.length > 0) {
    return assembleConversation(parse.segments, 'assistantOnly', platforms.platformDisplayName(parse.platform));
  }
  return parse.markdown;
}

export function formatLabel(key: string): string {
  return FORMATS.find((format) => format.key === key)?.label ?? 'Word';
}

export function detectionMessage(detection: DetectionValue, platforms: PlatformTable): string {
  return detection.kind === 'link' ? textLinkDetected(platforms.platformNameOfLink(detection.content)) : TEXT_ANSWER_DETECTED;
}

export function folderText(saveDir: string | null, defaultDir: string | null): string {
  return saveDir ?? defaultDir ?? TEXT_DEFAULT_FOLDER;
}

export function convertButtonLabel(s: FloatNotifySnapshot): string {
  if (s.conversion.result !== null) return TEXT_SAVED;
  if (isBusy(s)) return TEXT_BUSY;
  if (s.conversion.insufficientQuota) return TEXT_OPEN_APP;
  return textConvertTo(formatLabel(s.view.format));
}

export type QuickArea =
  | { kind: 'result'; fileLabel: string; fileName: string; file: SavedFile }
  | { kind: 'options'; format: FormatKey; folder: string; disabled: boolean; error: string | null };

export interface FloatNotifyScreen {
  visible: boolean;
  message: string;
  /** "5s", "4s", …; null once the notification is engaged. */
  countdown: string | null;
  convertLabel: string;
  convertDisabled: boolean;
  expanded: boolean;
  arrowLabel: string;
  /** Present only while expanded. */
  quick: QuickArea | null;
}

/** The screen as the user sees it, derived from one snapshot. */
export function describeScreen(s: FloatNotifySnapshot, platforms: PlatformTable): FloatNotifyScreen {
  const busy = isBusy(s);
  const error = shownError(s);
  const result = s.conversion.result;
  let quick: QuickArea | null = null;
  if (s.view.expanded) {
    quick =
      result !== null && error === null
        ? { kind: 'result', fileLabel: shortenFileName(result.fileName, FILE_NAME_BUDGET), fileName: result.fileName, file: result }
        : {
            kind: 'options',
            format: s.view.format,
            folder: folderText(s.view.saveDir, s.settings.defaultDownloadDir),
            disabled: busy,
            error,
          };
  }
  // An answer the service would refuse for its size is not offered: the notification says why.
  const tooLong = s.detection.kind === 'markdown' && answerTooLong(s.detection.content);
  return {
    visible: s.view.visible,
    message: tooLong ? TEXT_ANSWER_TOO_LONG : detectionMessage(s.detection, platforms),
    countdown: s.view.engaged ? null : `${s.view.countdown}s`,
    convertLabel: convertButtonLabel(s),
    convertDisabled: tooLong || busy || s.auth.isChecking || s.settings.loading || result !== null,
    expanded: s.view.expanded,
    arrowLabel: s.view.expanded ? TEXT_COLLAPSE : TEXT_EXPAND,
    quick,
  };
}
