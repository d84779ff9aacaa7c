import type { Host, SavedFile } from '../../host';
import type { AuthState } from '../../service/auth';
import type { ServiceClient } from '../../service/client';
import { isFormatKey, type FormatKey } from '../../service/config';
import { ConvertState } from '../../service/convert';
import { LinkParseState } from '../../service/linkParse';
import type { DetectionState, DetectionValue } from '../../state/detection';
import type { SettingsState, SettingsValue } from '../../state/settings';
import { createStore, type Store } from '../../state/store';
import {
  COUNTDOWN_START,
  INITIAL_VIEW,
  isBusy,
  isLink,
  linkAnswer,
  shownError,
  type FloatNotifySnapshot,
  type FloatNotifyView,
} from './screen';
import { readStoredPosition, writeStoredPosition, type PositionStorage } from './storedPosition';
import { TEXT_LINK_PARSE_FAILED, TEXT_QUOTA_USED_UP } from './texts';
import { resizeKeepingBottomEdge, restorePosition, settleAfterDrag } from './windowPlacement';

export const COUNTDOWN_STEP_MS = 1000;
/** How long a saved result stays up when the pointer is not over it. */
export const RESULT_CLOSE_MS = 4000;

export interface FloatNotifyDeps {
  host: Host;
  client: ServiceClient;
  auth: AuthState;
  settings: SettingsState;
  detection: DetectionState;
  /** Where the user's chosen position is kept across runs; null when the web view has no storage. */
  storage: PositionStorage | null;
}

/** A detection replaced only to mark the start-up query as finished is not a new detection. */
function onlyReadinessChanged(before: DetectionValue, after: DetectionValue): boolean {
  return (
    before.isReady !== after.isReady &&
    before.content === after.content &&
    before.kind === after.kind &&
    before.hasNew === after.hasNew &&
    before.isLive === after.isLive
  );
}

/** What the last evaluation saw, for the rules that act when a value changes. */
interface Seen {
  detection: DetectionValue | null;
  settings: SettingsValue | null;
  showQuickOptions: boolean;
  quota: boolean;
  error: string | null;
  result: SavedFile | null;
  readyAndEmpty: boolean;
}

/**
 * The float notification's behaviour over the page's shared states: it shows each new detection,
 * counts down, converts in one click and offers the saved file.
 *
 * Every showing and every closing starts a new session. Work that waits on the host or the service
 * remembers the session it began in and drops its answer when the session has moved on, and each
 * session converts with a ConvertState of its own, so an old conversion that finishes late writes
 * into a state nobody follows: it can neither reopen, grow nor close a later notification.
 */
export class FloatNotifyModel {
  readonly snapshot: Store<FloatNotifySnapshot>;
  private view: FloatNotifyView;
  private conversion: ConvertState;
  private unfollowConversion: () => void = () => undefined;
  private readonly parse: LinkParseState;
  private session = 0;
  private readonly stops: (() => void)[] = [];
  private started = false;
  private disposed = false;
  private evaluating = false;
  private again = false;
  private seen: Seen;
  private countdownTimer: ReturnType<typeof setTimeout> | null = null;
  private countdownKey: string | null = null;
  private resultTimer: ReturnType<typeof setTimeout> | null = null;
  private resultTimerFor: SavedFile | null = null;

  constructor(private readonly deps: FloatNotifyDeps) {
    this.view = { ...INITIAL_VIEW, showQuickOptions: deps.settings.state.get().settings.showQuickOptions };
    this.conversion = new ConvertState(deps.client, deps.auth);
    this.parse = new LinkParseState(deps.client);
    this.seen = {
      detection: null,
      settings: null,
      showQuickOptions: this.view.showQuickOptions,
      quota: false,
      error: null,
      result: null,
      readyAndEmpty: false,
    };
    this.snapshot = createStore(this.current());
    this.followConversionState();
  }

  /** Follows the page's states and the window's events; restores the stored position. */
  start(): void {
    if (this.started || this.disposed) return;
    this.started = true;
    const refresh = () => this.refresh();
    const { host, detection, settings, auth, client } = this.deps;
    this.stops.push(
      detection.state.subscribe(refresh),
      settings.state.subscribe(refresh),
      auth.state.subscribe(refresh),
      this.parse.state.subscribe(refresh),
      client.platforms.rows.subscribe(refresh),
      host.on('window-moved', (position) => this.onWindowMoved(position)),
      host.on('quick-options-setting-changed', ({ enabled }) => this.update({ showQuickOptions: enabled })),
    );
    this.restoreStoredPosition();
    this.refresh();
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    for (const stop of this.stops.splice(0)) stop();
    this.unfollowConversion();
    this.conversion.dispose();
    this.parse.dispose();
    this.clearCountdown();
    this.clearResultTimer();
  }

  // ---- what the user does -------------------------------------------------------------------

  pressConvert(): void {
    this.patch({ engaged: true });
    const now = this.current();
    if (now.auth.isChecking || now.settings.loading || isBusy(now)) return this.refresh();
    if (!now.auth.isLoggedIn || now.conversion.insufficientQuota) {
      this.refresh();
      void this.openApp();
      return;
    }
    if (isLink(now)) this.patch({ awaitingParse: true, parseRequested: true });
    else this.convertText(now.detection.content);
    this.refresh();
  }

  toggleExpanded(): void {
    const expanded = !this.view.expanded;
    this.update({ engaged: true, expanded });
    if (expanded && this.conversion.state.get().result !== null) void this.growToResultSize();
    else void this.requestExpanded(expanded);
  }

  chooseFormat(format: FormatKey): void {
    if (!isFormatKey(format)) return;
    this.update({ formatChosen: true, engaged: true, format });
    void this.deps.settings.setQuickFormat(format).catch(() => undefined);
  }

  async chooseFolder(): Promise<void> {
    this.update({ engaged: true });
    const session = this.session;
    let folder: unknown;
    try {
      folder = await this.deps.host.commands.selectDownloadDir(this.view.saveDir);
    } catch {
      return;
    }
    if (this.disposed || typeof folder !== 'string' || folder.trim() === '') return;
    if (session === this.session) this.update({ dirChosen: true, saveDir: folder });
    // The choice is the user's either way; a notification shown meanwhile takes it from the settings.
    void this.deps.settings.setDownloadDir(folder).catch(() => undefined);
  }

  openFile(): Promise<void> {
    return this.openResult((path) => this.deps.host.commands.openPath(path));
  }

  revealFile(): Promise<void> {
    return this.openResult((path) => this.deps.host.commands.revealPath(path));
  }

  pointerEnter(): void {
    if (!this.view.hovered) this.update({ hovered: true });
  }

  pointerLeave(): void {
    if (this.view.hovered) this.update({ hovered: false });
  }

  /** A press that may move the window (the screen has already ruled out controls and double presses). */
  async startDrag(): Promise<void> {
    if (this.view.dragging) return;
    this.update({ dragging: true, positionCustomised: true });
    try {
      await this.deps.host.window.startDragging();
    } catch {
      // A drag that could not start ends here like any other.
    }
    await settleAfterDrag(this.deps.host, this.deps.storage);
    this.update({ hovered: false, dragging: false });
  }

  /** Hides the notification and leaves it collapsed with its conversion reset. */
  async close(): Promise<void> {
    if (this.disposed) return;
    this.session++;
    this.patch({ visible: false, expanded: false, engaged: false, awaitingParse: false, parseRequested: false });
    this.renewConversion();
    this.deps.detection.clearNew();
    this.refresh();
    const session = this.session;
    await this.requestExpanded(false);
    // A detection that arrived meanwhile has shown the notification again: it stays.
    if (session !== this.session || this.disposed) return;
    try {
      await this.deps.host.window.hide();
    } catch {
      // Nothing else can be done about a window that will not hide.
    }
  }

  /** Hands over to the convert panel, which can sign in, parse and choose templates. */
  async openApp(): Promise<void> {
    const session = this.session;
    try {
      await this.deps.host.commands.openConvertPanel(isLink(this.current()));
    } catch {
      // The notification has done what it can; it goes away all the same.
    }
    if (session === this.session) await this.close();
  }

  // ---- the rules ----------------------------------------------------------------------------

  private current(): FloatNotifySnapshot {
    return {
      view: this.view,
      detection: this.deps.detection.state.get(),
      conversion: this.conversion.state.get(),
      parse: this.parse.state.get(),
      auth: this.deps.auth.state.get(),
      settings: this.deps.settings.state.get(),
    };
  }

  private patch(change: Partial<FloatNotifyView>): void {
    this.view = { ...this.view, ...change };
  }

  private update(change: Partial<FloatNotifyView>): void {
    this.patch(change);
    this.refresh();
  }

  /** Re-applies every rule until nothing changes, then tells the screen. */
  private refresh(): void {
    if (this.disposed || !this.started) return;
    if (this.evaluating) {
      this.again = true;
      return;
    }
    this.evaluating = true;
    try {
      do {
        this.again = false;
        this.evaluate();
      } while (this.again);
    } finally {
      this.evaluating = false;
    }
    this.publish();
  }

  private publish(): void {
    const next = this.current();
    const last = this.snapshot.get();
    const same = (Object.keys(next) as (keyof FloatNotifySnapshot)[]).every((key) => next[key] === last[key]);
    if (!same) this.snapshot.set(next);
  }

  private evaluate(): void {
    this.followDetection();
    this.followSettings();
    this.followQuickOptionsSetting();
    this.feedLinkParse();
    this.followLinkParse();
    this.followConversion();
    this.closeWhenReadyAndEmpty();
    this.runCountdown();
    this.runResultClose();
  }

  private followDetection(): void {
    const detection = this.deps.detection.state.get();
    const before = this.seen.detection;
    this.seen.detection = detection;
    if (before === detection || !detection.hasNew || detection.content === '') return;
    if (before !== null && onlyReadinessChanged(before, detection)) return;
    // For a share link copied now the host brings the convert panel forward instead.
    if (detection.kind === 'link' && detection.isLive) {
      void this.close();
      return;
    }
    this.show();
  }

  private show(): void {
    this.session++;
    const { settings } = this.deps.settings.state.get();
    const expanded = this.view.showQuickOptions;
    this.patch({
      visible: true,
      countdown: COUNTDOWN_START,
      hovered: false,
      engaged: false,
      expanded,
      format: settings.quickFormat,
      saveDir: settings.downloadDir,
      formatChosen: false,
      dirChosen: false,
      parseRequested: false,
      awaitingParse: false,
      localError: null,
    });
    this.seen.showQuickOptions = expanded;
    this.renewConversion();
    void this.requestExpanded(expanded);
  }

  /** Each setting is taken when it arrives or changes, unless the user chose otherwise here. */
  private followSettings(): void {
    const value = this.deps.settings.state.get();
    const before = this.seen.settings;
    this.seen.settings = value;
    if (value.loading || before === value) return;
    const was = before && !before.loading ? before.settings : null;
    const now = value.settings;
    if ((!was || was.quickFormat !== now.quickFormat) && !this.view.formatChosen) this.patch({ format: now.quickFormat });
    if ((!was || was.downloadDir !== now.downloadDir) && !this.view.dirChosen) this.patch({ saveDir: now.downloadDir });
    if (!was || was.showQuickOptions !== now.showQuickOptions) this.patch({ showQuickOptions: now.showQuickOptions });
  }

  /** Until the user touches the notification, its quick area follows the setting. */
  private followQuickOptionsSetting(): void {
    const wanted = this.view.showQuickOptions;
    if (wanted === this.seen.showQuickOptions) return;
    this.seen.showQuickOptions = wanted;
    if (!this.view.visible || this.view.engaged) return;
    this.patch({ expanded: wanted });
    void this.requestExpanded(wanted);
  }

  private feedLinkParse(): void {
    const detection = this.deps.detection.state.get();
    const auth = this.deps.auth;
    this.parse.update({
      link: detection.content,
      isLink: detection.kind === 'link',
      token: auth.state.get().token,
      onUnauthorized: auth.onUnauthorized,
      active: this.view.parseRequested,
    });
  }

  private followLinkParse(): void {
    if (!this.view.awaitingParse) return;
    const parse = this.parse.state.get();
    if (parse.status === 'error') {
      this.patch({ awaitingParse: false, localError: parse.error ?? TEXT_LINK_PARSE_FAILED });
    } else if (parse.status === 'success') {
      this.patch({ awaitingParse: false });
      const answer = linkAnswer(parse, this.deps.client.platforms);
      // A conversation without any answer has nothing to convert here; say so instead of waiting for ever.
      if (answer === '') this.patch({ localError: TEXT_LINK_PARSE_FAILED });
      else this.convertText(answer);
    }
  }

  private convertText(text: string): void {
    if (text === '' || isBusy(this.current())) return;
    this.patch({ localError: null });
    void this.conversion.convert({ answer: text, format: this.view.format, templateId: null, downloadDir: this.view.saveDir });
  }

  private followConversion(): void {
    const conversion = this.conversion.state.get();
    if (conversion.insufficientQuota && !this.seen.quota) this.patch({ localError: TEXT_QUOTA_USED_UP });
    this.seen.quota = conversion.insufficientQuota;

    const error = shownError(this.current());
    if (error !== null && error !== this.seen.error) {
      this.patch({ engaged: true, expanded: true });
      void this.requestExpanded(true);
    }
    this.seen.error = error;

    if (conversion.result !== null && conversion.result !== this.seen.result) {
      this.patch({ engaged: true, expanded: true });
      void this.growToResultSize();
    }
    this.seen.result = conversion.result;
  }

  private closeWhenReadyAndEmpty(): void {
    const detection = this.deps.detection.state.get();
    const readyAndEmpty = detection.isReady && detection.content === '';
    const before = this.seen.readyAndEmpty;
    this.seen.readyAndEmpty = readyAndEmpty;
    if (readyAndEmpty && !before) void this.close();
  }

  /** One second at a time while shown and left alone; hovering pauses, engaging ends it. */
  private runCountdown(): void {
    const view = this.view;
    const running = view.visible && !view.hovered && !view.engaged && !isBusy(this.current());
    const key = running ? `${this.session}:${view.countdown}` : null;
    if (key === this.countdownKey) return;
    this.clearCountdown();
    this.countdownKey = key;
    if (key === null) return;
    if (view.countdown <= 0) {
      void this.close();
      return;
    }
    this.countdownTimer = setTimeout(() => {
      this.countdownTimer = null;
      this.update({ countdown: this.view.countdown - 1 });
    }, COUNTDOWN_STEP_MS);
  }

  private clearCountdown(): void {
    if (this.countdownTimer !== null) clearTimeout(this.countdownTimer);
    this.countdownTimer = null;
    this.countdownKey = null;
  }

  private runResultClose(): void {
    const result = this.conversion.state.get().result;
    if (result === null || this.view.hovered) {
      this.clearResultTimer();
      return;
    }
    if (this.resultTimerFor === result) return;
    this.clearResultTimer();
    this.resultTimerFor = result;
    this.resultTimer = setTimeout(() => {
      this.resultTimer = null;
      void this.close();
    }, RESULT_CLOSE_MS);
  }

  private clearResultTimer(): void {
    if (this.resultTimer !== null) clearTimeout(this.resultTimer);
    this.resultTimer = null;
    this.resultTimerFor = null;
  }

  // ---- the window ---------------------------------------------------------------------------

  private requestExpanded(expanded: boolean): Promise<void> {
    return this.deps.host.commands
      .setFloatNotifyExpanded(expanded, this.view.positionCustomised)
      .catch(() => undefined);
  }

  private async growToResultSize(): Promise<void> {
    const session = this.session;
    await this.requestExpanded(true);
    if (session !== this.session || this.disposed) return;
    await resizeKeepingBottomEdge(this.deps.host.window, () => session === this.session && !this.disposed);
  }

  private async openResult(open: (path: string) => Promise<void>): Promise<void> {
    const result = this.conversion.state.get().result;
    if (result === null) return;
    const session = this.session;
    try {
      await open(result.path);
    } catch {
      // The file may have been moved meanwhile; the notification has done its part.
    }
    if (session === this.session) await this.close();
  }

  private onWindowMoved(position: { x: number; y: number }): void {
    if (!this.view.positionCustomised && !this.view.dragging) return;
    if (!this.view.positionCustomised) this.update({ positionCustomised: true });
    writeStoredPosition(this.deps.storage, position);
  }

  private restoreStoredPosition(): void {
    const stored = readStoredPosition(this.deps.storage);
    if (!stored) return;
    this.patch({ positionCustomised: true });
    void restorePosition(this.deps.host, this.deps.storage, stored);
  }

  /** A fresh conversion state for the session; the old one (and any late answer into it) is let go. */
  private renewConversion(): void {
    this.unfollowConversion();
    this.conversion.dispose();
    this.conversion = new ConvertState(this.deps.client, this.deps.auth);
    this.followConversionState();
  }

  private followConversionState(): void {
    this.unfollowConversion = this.conversion.state.subscribe(() => this.refresh());
  }
}
