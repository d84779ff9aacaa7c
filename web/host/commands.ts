import type { Bridge } from './bridge';
import { toBytesArg } from './bytes';

export type DetectionKind = 'link' | 'markdown';

export interface ClipboardDetection {
  content: string;
  kind: DetectionKind | string;
}

export interface AppSettings {
  clipboardListening: boolean;
  floatNotify: boolean;
  minimizeToTray: boolean;
}

export interface ShortcutBinding {
  format: string;
  accelerator: string;
}

export interface ShortcutResult {
  format: string;
  accelerator: string;
  ok: boolean;
  error: string | null;
}

export interface SavedFile {
  fileName: string;
  path: string;
}

/** The program's own host commands, open to every window. */
export class ProgramCommands {
  constructor(private readonly bridge: Bridge) {}

  openConvertPanel = (autoParseLink: boolean) =>
    this.bridge.invoke<void>('open_convert_panel', { autoParseLink });
  hideConvertPanel = () => this.bridge.invoke<void>('hide_convert_panel');
  getAppVersion = () => this.bridge.invoke<string>('get_app_version');
  setFloatNotifyExpanded = (expanded: boolean, preservePosition: boolean) =>
    this.bridge.invoke<void>('set_float_notify_expanded', { expanded, preservePosition });
  restoreFloatNotifyPosition = (x: number, y: number) =>
    this.bridge.invoke<void>('restore_float_notify_position', { x, y });
  setAppSettings = (settings: AppSettings) =>
    this.bridge.invoke<void>('set_app_settings', { settings });
  isAutostartEnabled = () => this.bridge.invoke<boolean>('is_autostart_enabled');
  setAutostartEnabled = (enabled: boolean) =>
    this.bridge.invoke<void>('set_autostart_enabled', { enabled });
  getLatestClipboard = () => this.bridge.invoke<ClipboardDetection | null>('get_latest_clipboard');
  readClipboardText = () => this.bridge.invoke<string | null>('read_clipboard_text');
  setAiShareHosts = (hosts: string[]) => this.bridge.invoke<void>('set_ai_share_hosts', { hosts });
  applyConvertShortcuts = (bindings: ShortcutBinding[]) =>
    this.bridge.invoke<ShortcutResult[]>('apply_convert_shortcuts', { bindings });
  /** The bytes travel in the bridge's compact base64 form, not as one number per byte. */
  saveDownloadedFile = (fileName: string, bytes: Uint8Array, downloadDir: string | null) =>
    this.bridge.invoke<SavedFile>('save_downloaded_file', {
      fileName,
      bytes: toBytesArg(bytes),
      downloadDir,
    });
  /**
   * The host downloads `url` (a permitted file host) straight into the folder, so the file never
   * crosses the bridge; answers once the file is in place, with the same record and name rules.
   */
  downloadToFolder = (url: string, fileName: string, downloadDir: string | null) =>
    this.bridge.invoke<SavedFile>('download_to_folder', { url, fileName, downloadDir });
  selectDownloadDir = (currentDir: string | null) =>
    this.bridge.invoke<string | null>('select_download_dir', { currentDir });
  getDefaultDownloadDir = () => this.bridge.invoke<string>('get_default_download_dir');
  openPath = (path: string) => this.bridge.invoke<void>('open_path', { path });
  revealPath = (path: string) => this.bridge.invoke<void>('reveal_path', { path });
  getPendingUpdate = () => this.bridge.invoke<string | null>('get_pending_update');
  installUpdate = () => this.bridge.invoke<void>('install_update');
}
