import { errorText, type Host } from '../../host';
import type { AuthState } from '../../service/auth';
import type { ServiceClient } from '../../service/client';
import { assembleConversation, type ConversationMode, type Segment } from '../../service/conversation';
import type { FormatKey } from '../../service/config';
import type { ConvertState } from '../../service/convert';
import { LinkParseState } from '../../service/linkParse';
import {
  announceTemplatesUpdated,
  DEFAULT_TEMPLATE,
  templateIdOf,
  type TemplateId,
  type TemplateList,
  type TemplateSelection,
} from '../../service/templates';
import type { DetectionState, DetectionValue } from '../../state/detection';
import { onAutoParseLink, onConvertShortcut, onUpdateAvailable } from '../../state/hostEvents';
import type { SettingsState } from '../../state/settings';
import { createStore, type Store } from '../../state/store';
import type { OverlayKey } from '../../ui/overlay';
import { copyPreviewForWeChat } from '../../ui/wechat/deferred-copy';
import {
  CLOSED_PICKER,
  COPY_RESET_MS,
  initialPanelState,
  openFailureText,
  RESULT_CARD_MS,
  updateFailureText,
  type PanelState,
  type PickerState,
} from './panelState';
import { derivePanelView, type Assemble, type PanelInputs, type PanelView } from './panelView';

export interface ConvertPanelDeps {
  host: Host;
  client: ServiceClient;
  auth: AuthState;
  settings: SettingsState;
  detection: DetectionState;
  convert: ConvertState;
  templates: TemplateList;
  openOverlay: (key: OverlayKey, data?: unknown) => void;
  /** Where "quorv:templates-updated" is raised (the page's window). */
  noticeTarget?: EventTarget;
  /** Copies a rendered preview for the WeChat editor; fails when it cannot. */
  copyPreview?: (preview: Element) => Promise<void>;
}

type Timer = ReturnType<typeof setTimeout>;

/** Remembers the last assembled conversation: a long answer is assembled once per view change. */
function rememberingAssemble(displayName: (platform: string) => string): Assemble {
  let last: { segments: readonly Segment[]; mode: ConversationMode; name: string; text: string } | null = null;
  return (segments, mode, platform) => {
    const name = displayName(platform);
    if (last && last.segments === segments && last.mode === mode && last.name === name) return last.text;
    const text = assembleConversation(segments, mode, name);
    last = { segments, mode, name, text };
    return text;
  };
}

function sameDetection(a: DetectionValue, b: DetectionValue): boolean {
  return a.content === b.content && a.kind === b.kind && a.isLive === b.isLive;
}

/**
 * The convert panel's behaviour: its own state, the values derived from it and the page's shared
 * states, and every step the panel takes on a press, a host event or a change of those states. The
 * screen draws `view` and forwards presses to the methods below.
 */
export class ConvertPanelModel {
  readonly panel: Store<PanelState>;
  readonly view: Store<PanelView>;
  private readonly link: LinkParseState;
  private readonly assemble: Assemble;
  private readonly stops: (() => void)[] = [];
  private lastDetection: DetectionValue | null = null;
  private timedResult: unknown = null;
  private resultTimer: Timer | null = null;
  private copyTimer: Timer | null = null;
  private refreshing = false;
  private dirty = false;
  private started = false;
  private disposed = false;

  constructor(private readonly deps: ConvertPanelDeps) {
    this.link = new LinkParseState(deps.client);
    this.panel = createStore(initialPanelState(deps.client.platforms.supportedPlatformNames()));
    this.assemble = rememberingAssemble((platform) => deps.client.platforms.platformDisplayName(platform));
    this.view = createStore(derivePanelView(this.inputs(), this.assemble));
  }

  /** Starts following the page's states and the host's events; `dispose` undoes it. */
  start(): void {
    if (this.started || this.disposed) return;
    this.started = true;
    const { deps } = this;
    const refresh = () => this.refresh();
    this.stops.push(
      this.panel.subscribe(refresh),
      deps.detection.state.subscribe(refresh),
      deps.auth.state.subscribe(refresh),
      deps.convert.state.subscribe(refresh),
      deps.settings.state.subscribe(refresh),
      deps.templates.state.subscribe(refresh),
      this.link.state.subscribe(refresh),
      // The page's start refreshes the platform table; the guide lists whatever it holds.
      deps.client.platforms.rows.subscribe(() =>
        this.change({ platformNames: deps.client.platforms.supportedPlatformNames() }),
      ),
      onUpdateAvailable(deps.host, (version) => this.offerUpdate(version, true)),
      onAutoParseLink(deps.host, () => {
        if (this.current().isLink) this.change({ parseRequested: true });
      }),
      onConvertShortcut(deps.host, (format) => this.onShortcut(format)),
    );
    deps.host.path.resolveDirectory('home').then(
      (home) => {
        if (!this.disposed && typeof home === 'string' && home !== '') this.change({ homeDir: home });
      },
      () => undefined,
    );
    deps.host.commands.getPendingUpdate().then(
      (version) => {
        if (typeof version === 'string' && version.trim() !== '') this.offerUpdate(version, false);
      },
      () => undefined,
    );
    this.refresh();
  }

  dispose(): void {
    this.disposed = true;
    for (const stop of this.stops.splice(0)) stop();
    this.link.dispose();
    this.clearResultTimer();
    if (this.copyTimer !== null) clearTimeout(this.copyTimer);
    this.copyTimer = null;
  }

  // ---- reading -------------------------------------------------------------------------------

  private inputs(): PanelInputs {
    const { deps } = this;
    return {
      panel: this.panel.get(),
      detection: deps.detection.state.get(),
      parse: this.link.state.get(),
      auth: deps.auth.state.get(),
      convert: deps.convert.state.get(),
      settings: deps.settings.state.get(),
      templates: deps.templates.state.get(),
    };
  }

  /** The view as of this moment (the stores may have moved since `view` was last published). */
  current(): PanelView {
    return derivePanelView(this.inputs(), this.assemble);
  }

  private change(patch: Partial<PanelState>): void {
    if (this.disposed) return;
    this.panel.update((current) => ({ ...current, ...patch }));
  }

  private changePicker(patch: Partial<PickerState>): void {
    this.panel.update((current) => ({ ...current, picker: { ...current.picker, ...patch } }));
  }

  // ---- reactions to state changes --------------------------------------------------------------

  /** Runs the reactions until nothing changes any more, then publishes the view. */
  private refresh(): void {
    if (this.disposed) return;
    if (this.refreshing) {
      this.dirty = true;
      return;
    }
    this.refreshing = true;
    try {
      do {
        this.dirty = false;
        this.react();
      } while (this.dirty);
      this.view.set(this.current());
    } finally {
      this.refreshing = false;
    }
  }

  private react(): void {
    const { deps } = this;
    const latest = deps.detection.state.get();
    if (this.lastDetection === null || !sameDetection(this.lastDetection, latest)) {
      const previous = this.lastDetection;
      this.lastDetection = latest;
      this.onDetectionChanged(latest, previous);
    }

    const auth = deps.auth.state.get();
    const panel = this.panel.get();
    const detection = panel.pinned ?? latest;
    this.link.update({
      link: detection.content,
      isLink: detection.kind === 'link',
      token: auth.token,
      onUnauthorized: deps.auth.onUnauthorized,
      // Wait for the stored sign-in: parsing before it is known would run twice.
      active: panel.parseRequested && !auth.isChecking,
    });

    const view = this.current();
    if (view.panel.pendingFormat !== null) this.runPendingShortcut(view);

    const convert = deps.convert.state.get();
    if (convert.insufficientQuota) {
      deps.convert.reset();
      this.change({ selectedFormat: null, quotaUsedUp: true });
    }
    this.followResult(convert.result);
  }

  /**
   * A new detection. Hand-edited text is never replaced: the detection waits beside it until
   * "新内容" takes it. Otherwise a live share link is parsed at once and waiting work goes.
   */
  private onDetectionChanged(detection: DetectionValue, previous: DetectionValue | null): void {
    const panel = this.panel.get();
    if (panel.pinned !== null && sameDetection(panel.pinned, detection)) {
      // The text the edit was made from came back: nothing waits any more.
      this.change({ pinned: null });
      return;
    }
    if (previous !== null && detection.content !== '' && this.holdsHandEditedText(previous)) {
      if (panel.pinned === null) this.change({ pinned: previous });
      return;
    }
    this.followDetection(detection, previous === null);
  }

  /** The panel holds text the user wrote or changed, not merely the detected text in the editor. */
  private holdsHandEditedText(shown: DetectionValue): boolean {
    const panel = this.panel.get();
    if (panel.manualText.trim() === '') return false;
    const base = derivePanelView({ ...this.inputs(), detection: panel.pinned ?? shown }, this.assemble).baseText;
    return panel.manualText !== base;
  }

  private followDetection(detection: DetectionValue, first: boolean): void {
    const isLink = detection.kind === 'link';
    this.change({
      parseRequested: isLink && detection.isLive && detection.content !== '',
      editing: false,
      manualText: '',
      pendingFormat: null,
      pinned: null,
    });
    if (!first && this.deps.convert.state.get().status !== 'loading') {
      this.deps.convert.reset();
      this.change({ selectedFormat: null, quotaUsedUp: false });
    }
  }

  /** "新内容": the hand-edited text makes way for the detection that waited beside it. */
  takeNewContent(): void {
    if (this.panel.get().pinned === null || this.current().converting) return;
    this.followDetection(this.deps.detection.state.get(), false);
  }

  private runPendingShortcut(view: PanelView): void {
    const format = view.panel.pendingFormat;
    if (format === null) return;
    // A shortcut pressed while the stored sign-in was checked waits for the check's end.
    if (view.auth.isChecking) return;
    if (!view.auth.isLoggedIn) {
      this.change({ pendingFormat: null });
      this.deps.openOverlay('login');
      return;
    }
    if (view.isLink && view.parse.status === 'error') {
      this.change({ pendingFormat: null });
      return;
    }
    if (!view.canConvert) return;
    this.change({ pendingFormat: null });
    this.convertTo(format);
  }

  private followResult(result: unknown): void {
    if (result === this.timedResult) return;
    this.clearResultTimer();
    this.timedResult = result;
    if (this.panel.get().openError !== null) this.change({ openError: null });
    if (result === null) return;
    this.resultTimer = setTimeout(() => {
      this.resultTimer = null;
      if (this.deps.convert.state.get().result === result) this.deps.convert.clearResult();
    }, RESULT_CARD_MS);
  }

  private clearResultTimer(): void {
    if (this.resultTimer !== null) clearTimeout(this.resultTimer);
    this.resultTimer = null;
  }

  // ---- host events ---------------------------------------------------------------------------

  private offerUpdate(version: string, announced: boolean): void {
    const update = this.panel.get().update;
    // The start-up question only fills an empty offer; an install under way keeps its phase.
    if (!announced && update !== null) return;
    if (update?.phase === 'installing') {
      this.change({ update: { ...update, version } });
      return;
    }
    this.change({ update: { version, phase: 'available', error: null } });
  }

  /** A convert shortcut: sign-in first, an unparsed link is parsed and converted once it is ready. */
  onShortcut(format: FormatKey): void {
    const view = this.current();
    if (view.converting) return;
    if (view.auth.isChecking) {
      this.change({ pendingFormat: format });
      return;
    }
    if (!view.auth.isLoggedIn) {
      this.deps.openOverlay('login');
      return;
    }
    // A link not yet parsed (or still parsing) converts as soon as its parse succeeds.
    if (view.isLink && (!view.panel.parseRequested || view.parse.status === 'loading')) {
      this.change({ parseRequested: true, pendingFormat: format });
      return;
    }
    if (view.canConvert) this.convertTo(format);
  }

  // ---- conversion ----------------------------------------------------------------------------

  /** Converts what the panel holds into `format`, unless a conversion is running. */
  convertTo(format: FormatKey): void {
    const view = this.current();
    if (view.converting) return;
    this.change({ selectedFormat: format, quotaUsedUp: false });
    void this.deps.convert.convert({
      answer: view.workText,
      format,
      templateId: templateIdOf(view.panel.template),
      downloadDir: view.settings.settings.downloadDir,
    });
  }

  /** A format button: the same as `convertTo`, only when the buttons are enabled. */
  pressFormat(format: FormatKey): void {
    const view = this.current();
    if (view.converting || !view.canConvert || !view.auth.isLoggedIn) return;
    this.convertTo(format);
  }

  /** "取消" beside a conversion under way: the service is left and the buttons are free again. */
  cancelConversion(): void {
    if (this.deps.convert.state.get().status !== 'loading') return;
    this.deps.convert.cancel();
    this.change({ selectedFormat: null });
  }

  /** The error line (or the allowance notice) was pressed: it goes away. */
  dismissError(): void {
    this.deps.convert.reset();
    this.change({ selectedFormat: null, quotaUsedUp: false });
  }

  retryDownload(): void {
    if (this.current().converting) return;
    void this.deps.convert.retryDownload();
  }

  openIssueInBrowser(): void {
    const issue = this.deps.convert.state.get().downloadIssue;
    if (issue) this.deps.host.openExternal(issue.url).catch(() => undefined);
  }

  closeResult(): void {
    this.change({ openError: null });
    this.deps.convert.clearResult();
  }

  /** "打开文件": a file that moved or that no program opens is said so on the result card. */
  async openResultFile(): Promise<void> {
    const result = this.deps.convert.state.get().result;
    if (!result) return;
    this.change({ openError: null });
    try {
      await this.deps.host.commands.openPath(result.path);
    } catch (error) {
      this.change({ openError: openFailureText(errorText(error), false) });
    }
  }

  async revealResultFile(): Promise<void> {
    const result = this.deps.convert.state.get().result;
    if (!result) return;
    this.change({ openError: null });
    try {
      await this.deps.host.commands.revealPath(result.path);
    } catch (error) {
      this.change({ openError: openFailureText(errorText(error), true) });
    }
  }

  // ---- content -------------------------------------------------------------------------------

  requestParse(): void {
    if (this.current().isLink) this.change({ parseRequested: true });
  }

  /** Another view of the conversation; hand-edited text is replaced by the newly assembled one. */
  chooseMode(mode: ConversationMode): void {
    const view = this.current();
    const patch: Partial<PanelState> = { mode };
    if (view.panel.editing || view.hasManual) {
      const name = this.deps.client.platforms.platformDisplayName(view.parse.platform);
      patch.manualText = assembleConversation(view.segments, mode, name);
    }
    this.change(patch);
  }

  /** "编辑内容", and "手动粘贴" of the guide (where the text is still empty). */
  startEditing(): void {
    this.change({ manualText: this.current().workText, editing: true });
  }

  finishEditing(): void {
    this.change({ editing: false });
  }

  setManualText(text: string): void {
    // Writing again ends the offer to bring back what "清空" took.
    this.change({ manualText: text, cleared: text === '' ? this.panel.get().cleared : null });
  }

  /** "清空": what the panel holds goes (a conversion under way is abandoned); "撤销" brings it back. */
  clear(): void {
    const view = this.current();
    const cleared = {
      detection: this.deps.detection.state.get(),
      pinned: view.panel.pinned,
      editing: view.panel.editing,
      manualText: view.panel.manualText,
      parseRequested: view.panel.parseRequested,
    };
    if (view.panel.editing) {
      this.change({ manualText: '', pendingFormat: null, selectedFormat: null, quotaUsedUp: false, cleared });
      this.deps.convert.reset();
      return;
    }
    // The detection leaves the page's state; the panel must not take that as a new one.
    this.lastDetection = { ...cleared.detection, content: '', kind: null, isLive: false };
    this.deps.detection.clear();
    this.change({
      parseRequested: false,
      editing: false,
      manualText: '',
      pendingFormat: null,
      selectedFormat: null,
      quotaUsedUp: false,
      pinned: null,
      cleared,
    });
    this.deps.convert.reset();
  }

  /** "撤销" after "清空": the text, the edit and the detection come back as they were. */
  undoClear(): void {
    const { cleared } = this.panel.get();
    if (cleared === null) return;
    const latest = this.deps.detection.state.get();
    // Nothing new was detected since: the cleared detection is the page's latest again.
    if (latest.content === '') {
      this.lastDetection = cleared.detection;
      this.deps.detection.restore(cleared.detection);
    }
    const pinned = latest.content === '' ? cleared.pinned : (cleared.pinned ?? cleared.detection);
    this.change({
      editing: cleared.editing,
      manualText: cleared.manualText,
      parseRequested: cleared.parseRequested,
      pinned: pinned !== null && sameDetection(pinned, this.deps.detection.state.get()) ? null : pinned,
      cleared: null,
    });
  }

  // ---- folder and update -----------------------------------------------------------------------

  async chooseFolder(): Promise<void> {
    if (this.current().converting) return;
    let folder: string | null;
    try {
      folder = await this.deps.host.commands.selectDownloadDir(this.deps.settings.settings.downloadDir);
    } catch {
      return;
    }
    if (typeof folder === 'string' && folder.trim() !== '' && !this.disposed) await this.deps.settings.setDownloadDir(folder);
  }

  async installUpdate(): Promise<void> {
    const update = this.panel.get().update;
    if (update === null || update.phase === 'installing') return;
    this.change({ update: { ...update, phase: 'installing', error: null } });
    this.deps.client.trackEvent('desktop_update_install', { version: update.version });
    try {
      await this.deps.host.commands.installUpdate();
    } catch (error) {
      const current = this.panel.get().update;
      this.change({ update: { version: current?.version ?? update.version, phase: 'available', error: updateFailureText(error) } });
    }
  }

  // ---- overlays ------------------------------------------------------------------------------

  openSettings(): void {
    this.deps.openOverlay('settings');
  }

  openAccount(): void {
    this.deps.openOverlay(this.current().auth.isLoggedIn ? 'account' : 'login');
  }

  openLogin(): void {
    this.deps.openOverlay('login');
  }

  // ---- templates -----------------------------------------------------------------------------

  openPicker(): void {
    if (!this.current().auth.isLoggedIn) return;
    this.change({ pickerOpen: true, picker: CLOSED_PICKER });
  }

  closePicker(): void {
    if (this.panel.get().picker.deleting) return;
    this.change({ pickerOpen: false, picker: CLOSED_PICKER });
  }

  selectTemplate(template: TemplateSelection): void {
    this.change({ template, pickerOpen: false, picker: CLOSED_PICKER });
  }

  toggleManage(): void {
    const { picker } = this.panel.get();
    const hasUserTemplates = this.deps.templates.state.get().userTemplates.length > 0;
    this.changePicker({ manage: hasUserTemplates && !picker.manage, deleteFailed: false });
  }

  openTemplateEditor(id: TemplateId | null): void {
    this.deps.openOverlay('templateEditor', id);
  }

  askDelete(id: TemplateId, title: string): void {
    this.changePicker({ confirm: { id, title }, deleteFailed: false });
  }

  cancelDelete(): void {
    if (this.panel.get().picker.deleting) return;
    this.changePicker({ confirm: null });
  }

  async confirmDelete(): Promise<void> {
    const { confirm, deleting } = this.panel.get().picker;
    if (confirm === null || deleting) return;
    this.changePicker({ deleting: true, deleteFailed: false });
    const deleted = await this.deps.templates.deleteTemplate(confirm.id);
    if (this.disposed) return;
    if (deleted) {
      announceTemplatesUpdated(this.deps.noticeTarget ?? window);
      const { template } = this.panel.get();
      if (template.type === 'user' && template.id === confirm.id) this.change({ template: DEFAULT_TEMPLATE });
    }
    this.changePicker({ confirm: null, deleting: false, deleteFailed: !deleted });
  }

  // ---- WeChat copy ---------------------------------------------------------------------------

  async copyForWeChat(preview: Element | null): Promise<void> {
    if (!preview) return;
    const copy = this.deps.copyPreview ?? copyPreviewForWeChat;
    let outcome: PanelState['copyState'];
    try {
      await copy(preview);
      outcome = 'copied';
    } catch {
      outcome = 'error';
    }
    if (this.disposed) return;
    this.change({ copyState: outcome });
    if (this.copyTimer !== null) clearTimeout(this.copyTimer);
    this.copyTimer = setTimeout(() => {
      this.copyTimer = null;
      this.change({ copyState: 'idle' });
    }, COPY_RESET_MS);
  }
}
