import type { Host } from '../host';
import { FORMAT_KEYS, isFormatKey, type FormatKey } from '../service/config';
import { createStore, type Store } from './store';
import { applyShortcuts, type ShortcutErrors, type ShortcutMap } from './shortcuts';

export const SETTINGS_STORE = 'settings.json';
export const APP_SETTINGS_CHANGED = 'app-settings-changed';
export const QUICK_OPTIONS_CHANGED = 'quick-options-setting-changed';

export interface SettingsRecord {
  clipboardListening: boolean;
  floatNotify: boolean;
  autostart: boolean;
  minimizeToTray: boolean;
  showQuickOptions: boolean;
  downloadDir: string | null;
  quickFormat: FormatKey;
  shortcuts: ShortcutMap;
}

export interface SettingsValue {
  settings: SettingsRecord;
  defaultDownloadDir: string | null;
  loading: boolean;
  shortcutErrors: ShortcutErrors;
}

export function defaultShortcuts(): ShortcutMap {
  const shortcuts: ShortcutMap = {};
  FORMAT_KEYS.forEach((format, index) => {
    shortcuts[format] = `CmdOrCtrl+Alt+Digit${index + 1}`;
  });
  return shortcuts;
}

export function defaultSettings(): SettingsRecord {
  return {
    clipboardListening: true,
    floatNotify: true,
    autostart: false,
    minimizeToTray: true,
    showQuickOptions: false,
    downloadDir: null,
    quickFormat: 'word',
    shortcuts: defaultShortcuts(),
  };
}

function folderOrNull(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : null;
}

function boolOr(value: unknown, fallback: boolean): boolean {
  return typeof value === 'boolean' ? value : fallback;
}

/** The stored shortcuts laid over the defaults; only text values count. */
function shortcutsFrom(value: unknown): ShortcutMap {
  const shortcuts = defaultShortcuts();
  if (typeof value === 'object' && value !== null && !Array.isArray(value)) {
    for (const [format, accelerator] of Object.entries(value)) {
      if (typeof accelerator === 'string') shortcuts[format] = accelerator;
    }
  }
  return shortcuts;
}

/** Reads the record from "settings.json"; every value of the wrong type reads as its default. */
export async function loadSettings(host: Host): Promise<SettingsRecord> {
  const store = host.store(SETTINGS_STORE);
  await store.load();
  const read = (key: string) => store.get(key);
  const defaults = defaultSettings();
  const [clipboardListening, floatNotify, autostart, minimizeToTray, showQuickOptions, downloadDir, quickFormat, shortcuts] =
    await Promise.all(
      [
        'clipboardListening',
        'floatNotify',
        'autostart',
        'minimizeToTray',
        'showQuickOptions',
        'downloadDir',
        'quickFormat',
        'shortcuts',
      ].map(read),
    );
  return {
    clipboardListening: boolOr(clipboardListening, defaults.clipboardListening),
    floatNotify: boolOr(floatNotify, defaults.floatNotify),
    autostart: boolOr(autostart, defaults.autostart),
    minimizeToTray: boolOr(minimizeToTray, defaults.minimizeToTray),
    showQuickOptions: boolOr(showQuickOptions, defaults.showQuickOptions),
    downloadDir: folderOrNull(downloadDir),
    quickFormat: isFormatKey(quickFormat) ? quickFormat : defaults.quickFormat,
    shortcuts: shortcutsFrom(shortcuts),
  };
}

/**
 * One page's settings: read from "settings.json" at start, the host's three values pushed, the
 * shortcuts bound; every setter writes and saves its key at once. Pages keep each other in step
 * through "app-settings-changed".
 */
export class SettingsState {
  readonly state: Store<SettingsValue> = createStore<SettingsValue>({
    settings: defaultSettings(),
    defaultDownloadDir: null,
    loading: true,
    shortcutErrors: {},
  });
  private disposed = false;
  private unlisten: (() => void) | null = null;
  /** Changes another window announced while the stored record was loading: newer than what was read. */
  private heardWhileLoading: Partial<SettingsRecord> = {};

  constructor(private readonly host: Host) {}

  get settings(): SettingsRecord {
    return this.state.get().settings;
  }

  private setSettings(change: Partial<SettingsRecord>): SettingsRecord {
    const settings = { ...this.settings, ...change };
    this.state.update((current) => ({ ...current, settings }));
    return settings;
  }

  async start(): Promise<void> {
    this.unlisten ??= this.host.listen(APP_SETTINGS_CHANGED, (payload) => this.onAppSettingsChanged(payload));
    const stored = loadSettings(this.host);
    const autostart = this.host.commands.isAutostartEnabled().then(
      (enabled) => (typeof enabled === 'boolean' ? enabled : null),
      () => null,
    );
    const defaultDir = this.host.commands.getDefaultDownloadDir().then(
      (dir) => (typeof dir === 'string' && dir.trim() !== '' ? dir.trim() : null),
      () => null,
    );
    try {
      const [record, systemAutostart, defaultDownloadDir] = await Promise.all([stored, autostart, defaultDir]);
      if (this.disposed) return;
      const settings = { ...record, autostart: systemAutostart ?? record.autostart, ...this.heardWhileLoading };
      this.state.update((current) => ({ ...current, settings, defaultDownloadDir }));
      await this.pushHostSettings(settings);
      await this.bindShortcuts(settings.shortcuts);
    } catch {
      // The store could not be read or the host refused the push: the defaults stay, nothing more is pushed.
    } finally {
      if (!this.disposed) this.state.update((current) => ({ ...current, loading: false }));
    }
  }

  dispose(): void {
    this.disposed = true;
    this.unlisten?.();
    this.unlisten = null;
  }

  private pushHostSettings(settings: SettingsRecord): Promise<void> {
    return this.host.commands.setAppSettings({
      clipboardListening: settings.clipboardListening,
      floatNotify: settings.floatNotify,
      minimizeToTray: settings.minimizeToTray,
    });
  }

  private async bindShortcuts(shortcuts: ShortcutMap): Promise<void> {
    const errors = await applyShortcuts(this.host, shortcuts);
    if (errors !== null && !this.disposed) this.state.update((current) => ({ ...current, shortcutErrors: errors }));
  }

  private async writeKey(key: keyof SettingsRecord, value: unknown): Promise<void> {
    const store = this.host.store(SETTINGS_STORE);
    await store.load();
    await store.set(key, value);
    await store.save();
  }

  private writeQuietly(key: keyof SettingsRecord, value: unknown): Promise<void> {
    return this.writeKey(key, value).catch(() => undefined);
  }

  private emitQuietly(event: string, payload: unknown): Promise<void> {
    return this.host.emit(event, payload).catch(() => undefined);
  }

  private setHostValue(key: 'clipboardListening' | 'floatNotify' | 'minimizeToTray', value: boolean): Promise<void> {
    const settings = this.setSettings({ [key]: value });
    return Promise.all([this.writeQuietly(key, value), this.pushHostSettings(settings).catch(() => undefined)]).then(
      () => undefined,
    );
  }

  setClipboardListening = (value: boolean) => this.setHostValue('clipboardListening', value);
  setFloatNotify = (value: boolean) => this.setHostValue('floatNotify', value);
  setMinimizeToTray = (value: boolean) => this.setHostValue('minimizeToTray', value);

  async setShowQuickOptions(value: boolean): Promise<void> {
    this.setSettings({ showQuickOptions: value });
    await this.writeQuietly('showQuickOptions', value);
    await this.emitQuietly(QUICK_OPTIONS_CHANGED, { enabled: value });
  }

  /** Fails when the system refuses; the switch then keeps the new value and the store the old one. */
  async setAutostart(value: boolean): Promise<void> {
    this.setSettings({ autostart: value });
    await this.host.commands.setAutostartEnabled(value);
    await this.writeQuietly('autostart', value);
  }

  async setDownloadDir(value: string | null): Promise<void> {
    const downloadDir = folderOrNull(value);
    this.setSettings({ downloadDir });
    await this.writeQuietly('downloadDir', downloadDir);
    await this.emitQuietly(APP_SETTINGS_CHANGED, { downloadDir });
  }

  async setQuickFormat(quickFormat: FormatKey): Promise<void> {
    if (!isFormatKey(quickFormat)) return;
    this.setSettings({ quickFormat });
    await this.writeQuietly('quickFormat', quickFormat);
    await this.emitQuietly(APP_SETTINGS_CHANGED, { quickFormat });
  }

  /** Binds one format; an accelerator another format held is taken over (that format loses it). */
  async setShortcut(format: FormatKey, accelerator: string): Promise<void> {
    const shortcuts = { ...this.settings.shortcuts };
    if (accelerator !== '') {
      for (const other of Object.keys(shortcuts)) {
        if (other !== format && shortcuts[other] === accelerator) shortcuts[other] = '';
      }
    }
    shortcuts[format] = accelerator;
    this.setSettings({ shortcuts });
    await this.writeQuietly('shortcuts', shortcuts);
    await this.bindShortcuts(shortcuts);
  }

  async resetShortcuts(): Promise<void> {
    const shortcuts = defaultShortcuts();
    this.setSettings({ shortcuts });
    await this.writeQuietly('shortcuts', shortcuts);
    await this.bindShortcuts(shortcuts);
  }

  private onAppSettingsChanged(payload: unknown): void {
    if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) return;
    const record = payload as Record<string, unknown>;
    const change: Partial<SettingsRecord> = {};
    if ('downloadDir' in record) change.downloadDir = folderOrNull(record.downloadDir);
    if (isFormatKey(record.quickFormat)) change.quickFormat = record.quickFormat;
    if (Object.keys(change).length === 0) return;
    if (this.state.get().loading) Object.assign(this.heardWhileLoading, change);
    this.setSettings(change);
  }
}
