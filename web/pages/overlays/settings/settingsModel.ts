import type { Host } from '../../../host';
import { FORMATS, type FormatKey } from '../../../service/config';
import type { SettingsState, SettingsValue } from '../../../state/settings';
import { createStore, type Store } from '../../../state/store';
import { shortenMiddle } from '../../../ui/text';

export type SwitchKey = 'clipboardListening' | 'floatNotify' | 'showQuickOptions' | 'minimizeToTray' | 'autostart';

interface SwitchRowText {
  key: SwitchKey;
  title: string;
  description: string;
}

export const SWITCH_ROWS: readonly SwitchRowText[] = [
  { key: 'clipboardListening', title: '剪贴板监听', description: '关闭后不再自动检测复制的 AI 回答或分享链接' },
  {
    key: 'floatNotify',
    title: '检测提醒',
    description: '检测到 AI 回答时在屏幕右下角提醒；检测到分享链接则直接唤起主窗口并自动解析',
  },
  {
    key: 'showQuickOptions',
    title: '在检测提醒中显示快捷转换选项',
    description: '开启后默认展开格式与保存目录；关闭时仍可点击箭头临时展开',
  },
  {
    key: 'minimizeToTray',
    title: '关闭后最小化到系统托盘',
    description: '开启后点关闭不退出应用，图标常驻托盘，剪贴板监听与全局热键继续工作',
  },
  { key: 'autostart', title: '开机自启', description: '登录系统后自动启动 Quorvix桌面端' },
];

export const TEXT_DEFAULT_FOLDER = '默认下载目录';
export const TEXT_RECORDING = '按下组合键…';
export const TEXT_UNBOUND = '未设置';

/** About two lines of the folder row: longer paths lose their middle, so the folder's own name stays. */
export const FOLDER_TEXT_BUDGET = 88;

export interface SwitchRowView extends SwitchRowText {
  checked: boolean;
  disabled: boolean;
}

/**
 * Every switch shows its stored value. A switch that depends on another one is only disabled
 * while that one is off; its own value is left as it is.
 */
export function switchRowsOf({ settings, loading }: SettingsValue): SwitchRowView[] {
  const dependencyOff: Record<SwitchKey, boolean> = {
    clipboardListening: false,
    floatNotify: !settings.clipboardListening,
    showQuickOptions: !settings.clipboardListening || !settings.floatNotify,
    minimizeToTray: false,
    autostart: false,
  };
  return SWITCH_ROWS.map((row) => ({ ...row, checked: settings[row.key], disabled: loading || dependencyOff[row.key] }));
}

export interface FolderRowView {
  /** The whole folder (the tooltip). */
  text: string;
  /** What the row shows: the folder, cut in the middle when it is long. */
  shown: string;
  /** "恢复默认" is offered only when a folder of the user's own is set. */
  canReset: boolean;
  disabled: boolean;
}

export function folderRowOf({ settings, defaultDownloadDir, loading }: SettingsValue): FolderRowView {
  const text = settings.downloadDir ?? defaultDownloadDir ?? TEXT_DEFAULT_FOLDER;
  return {
    text,
    shown: shortenMiddle(text, FOLDER_TEXT_BUDGET),
    canReset: settings.downloadDir !== null,
    disabled: loading,
  };
}

export interface ShortcutLineView {
  format: FormatKey;
  label: string;
  /** Accessible name of the key button. */
  buttonName: string;
  accelerator: string;
  recording: boolean;
  error: string | null;
  disabled: boolean;
}

/** One line per format, in the formats' order (Word, PDF, 图片, Excel, Markdown). */
export function shortcutLinesOf(value: SettingsValue, recordingFormat: FormatKey | null): ShortcutLineView[] {
  return FORMATS.map(({ key, label }) => ({
    format: key,
    label,
    buttonName: `${label} 热键`,
    accelerator: value.settings.shortcuts[key] ?? '',
    recording: recordingFormat === key,
    error: value.shortcutErrors[key] ?? null,
    disabled: value.loading,
  }));
}

export function versionText(version: string): string {
  return version === '' ? '—' : `v${version}`;
}

export interface SettingsPanelView {
  version: string;
  recordingFormat: FormatKey | null;
}

const SETTERS: Record<SwitchKey, (settings: SettingsState, value: boolean) => Promise<void>> = {
  clipboardListening: (settings, value) => settings.setClipboardListening(value),
  floatNotify: (settings, value) => settings.setFloatNotify(value),
  showQuickOptions: (settings, value) => settings.setShowQuickOptions(value),
  minimizeToTray: (settings, value) => settings.setMinimizeToTray(value),
  autostart: (settings, value) => settings.setAutostart(value),
};

/** One opening of the settings panel: the version, which shortcut is recording, and the actions. */
export class SettingsPanelModel {
  readonly state: Store<SettingsPanelView> = createStore<SettingsPanelView>({ version: '', recordingFormat: null });
  private disposed = false;

  constructor(
    private readonly host: Host,
    private readonly settings: SettingsState,
  ) {}

  /** Asks the host for the version once; a failure leaves it empty ("—"). */
  async loadVersion(): Promise<void> {
    let version = '';
    try {
      const answer = await this.host.commands.getAppVersion();
      version = typeof answer === 'string' ? answer.trim() : '';
    } catch {
      version = '';
    }
    if (!this.disposed) this.patch({ version });
  }

  dispose(): void {
    this.disposed = true;
  }

  async setSwitch(key: SwitchKey, value: boolean): Promise<void> {
    try {
      await SETTERS[key](this.settings, value);
    } catch {
      // Only start at log-in can fail here: the switch keeps the new value, the store the old
      // one, and the next start shows what the system really does.
    }
  }

  async chooseFolder(): Promise<void> {
    let folder: string | null = null;
    try {
      folder = await this.host.commands.selectDownloadDir(this.settings.settings.downloadDir);
    } catch {
      folder = null;
    }
    if (typeof folder === 'string' && folder !== '') await this.settings.setDownloadDir(folder);
  }

  resetFolder(): Promise<void> {
    return this.settings.setDownloadDir(null);
  }

  resetShortcuts(): Promise<void> {
    this.stopAnyRecording();
    return this.settings.resetShortcuts();
  }

  startRecording(format: FormatKey): void {
    this.patch({ recordingFormat: format });
  }

  /** Ends recording of `format` without a change (Escape, or its button lost focus). */
  stopRecording(format: FormatKey): void {
    if (this.state.get().recordingFormat === format) this.patch({ recordingFormat: null });
  }

  /** A recorded combination, or the empty text to clear the format's binding. */
  record(format: FormatKey, accelerator: string): Promise<void> {
    this.stopRecording(format);
    return this.settings.setShortcut(format, accelerator);
  }

  private stopAnyRecording(): void {
    if (this.state.get().recordingFormat !== null) this.patch({ recordingFormat: null });
  }

  private patch(change: Partial<SettingsPanelView>): void {
    this.state.update((view) => ({ ...view, ...change }));
  }
}
