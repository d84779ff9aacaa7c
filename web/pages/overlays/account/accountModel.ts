import {
  convertRecordsOf,
  fetchConvertRecords,
  guessRecordFormat,
  type AccountApi,
  type AccountRecord,
  type ConvertRecord,
} from '../../../service/account';
import { AccountProfile, Redownload, type PickedPicture, type RedownloadValue } from '../../../service/accountPanel';
import type { FormatKey } from '../../../service/config';
import { createStore, type Store } from '../../../state/store';
import type { IconName } from '../../../ui/icons';

export type AccountTab = 'account' | 'records';

export const TEXT_LOADING = '加载中…';
export const TEXT_NO_ACCOUNT = '暂无账户信息';
export const TEXT_NO_RECORDS = '暂无导出记录';
export const USERNAME_MAX_LENGTH = 20;

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const firstCharacter = (value: string): string => Array.from(value)[0] ?? '';

/** The picture's alternative text: the user name, else "用户", followed by "头像". */
export function avatarAlt(record: AccountRecord): string {
  return `${text(record.username) || '用户'}头像`;
}

/** Shown in place of a picture: the first character of the user name, else of the phone, else "用". */
export function avatarInitial(record: AccountRecord): string {
  return firstCharacter(text(record.username)) || firstCharacter(text(record.phone)) || '用';
}

export function displayName(record: AccountRecord): string {
  return text(record.username) || text(record.phone) || '—';
}

export function idText(record: AccountRecord): string {
  const id = record.id as unknown;
  const shown = typeof id === 'number' || (typeof id === 'string' && id !== '') ? String(id) : '—';
  return `ID: ${shown}`;
}

export function registrationText(record: AccountRecord): string {
  return text(record.created_date) || '—';
}

export interface AccountStatistics {
  convertedCount: string;
  savedHours: string;
}

const shownValue = (value: unknown): string =>
  typeof value === 'number' || (typeof value === 'string' && value !== '') ? String(value) : '—';

/** The achievements block, only when the service sent its display values. */
export function statisticsOf(record: AccountRecord): AccountStatistics | null {
  const view = record.account_view_data as unknown;
  if (typeof view !== 'object' || view === null || Array.isArray(view)) return null;
  const { convertedCount, savedHours } = view as Record<string, unknown>;
  if (convertedCount === undefined && savedHours === undefined) return null;
  return { convertedCount: shownValue(convertedCount), savedHours: shownValue(savedHours) };
}

const FORMAT_ICONS: Record<FormatKey, IconName> = {
  word: 'fileWord',
  pdf: 'filePdf',
  excel: 'fileExcel',
  image: 'fileImage',
  md: 'fileMarkdown',
};

export interface RecordLineView {
  key: string;
  icon: IconName;
  title: string;
  channel: string;
  time: string;
  canDownload: boolean;
}

export function recordLineOf(record: ConvertRecord, index: number): RecordLineView {
  return {
    key: `${String(record.id ?? '')}#${index}`,
    icon: FORMAT_ICONS[guessRecordFormat(record)],
    title: text(record.display_name) || '导出文件',
    channel: text(record.channel),
    time: text(record.convert_time),
    canDownload: text(record.remote_file_name) !== '',
  };
}

export type RedownloadNotice =
  | { tone: 'info'; text: string }
  | { tone: 'error'; text: string }
  | { tone: 'success'; text: string; path: string };

export function redownloadNoticeOf(value: RedownloadValue): RedownloadNotice | null {
  if (value === null) return null;
  if (value.status === 'downloading') return { tone: 'info', text: '正在下载…' };
  if (value.status === 'error') return { tone: 'error', text: '下载失败，请稍后重试' };
  return { tone: 'success', text: `下载成功：${value.fileName}`, path: value.path };
}

export interface RecordsView {
  status: 'idle' | 'loading' | 'loaded';
  list: ConvertRecord[];
}

export interface AccountPanelView {
  tab: AccountTab;
  records: RecordsView;
  /** The text in the name form. */
  nameDraft: string;
  /** The account record has been asked for (until then the profile shows that it loads). */
  started: boolean;
}

/** A file the user picked in the file chooser, as the picture change wants it. */
export function pictureOf(file: File): PickedPicture {
  return {
    name: file.name,
    type: file.type,
    size: file.size,
    bytes: async () => new Uint8Array(await file.arrayBuffer()),
  };
}

/**
 * One opening of the account panel: the profile with its changes, the records list (loaded the
 * first time its tab is shown, and not again while the panel stays open) and the re-download.
 */
export class AccountPanelModel {
  readonly profile: AccountProfile;
  readonly redownload: Redownload;
  readonly state: Store<AccountPanelView> = createStore<AccountPanelView>({
    tab: 'account',
    records: { status: 'idle', list: [] },
    nameDraft: '',
    started: false,
  });
  private disposed = false;

  constructor(private readonly api: AccountApi) {
    this.profile = new AccountProfile(api);
    this.redownload = new Redownload(api);
  }

  /** Loads the account record (which also refreshes the signed-in user). */
  start(): Promise<void> {
    this.patch({ started: true });
    return this.profile.open();
  }

  dispose(): void {
    this.disposed = true;
    this.redownload.dispose();
  }

  showTab(tab: AccountTab): void {
    this.patch({ tab });
    if (tab === 'records' && this.state.get().records.status === 'idle') void this.loadRecords();
  }

  private async loadRecords(): Promise<void> {
    this.patch({ records: { status: 'loading', list: [] } });
    const data = this.api.auth.token === '' ? null : await fetchConvertRecords(this.api, 1);
    if (!this.disposed) this.patch({ records: { status: 'loaded', list: convertRecordsOf(data) } });
  }

  /** Opens the name form with the current user name; the notice goes. */
  openNameForm(): void {
    this.patch({ nameDraft: text(this.profile.state.get().record?.username) });
    this.profile.startEditingName();
  }

  closeNameForm(): void {
    this.profile.cancelEditingName();
  }

  editName(draft: string): void {
    this.patch({ nameDraft: draft });
  }

  submitName(): Promise<unknown> {
    return this.profile.changeUsername(this.state.get().nameDraft);
  }

  changeAvatar(file: File | null): Promise<void> {
    return this.profile.changeAvatar(file ? pictureOf(file) : null);
  }

  downloadAgain(record: ConvertRecord): Promise<void> {
    return this.redownload.downloadRecordAgain(record);
  }

  async openDownloaded(path: string): Promise<void> {
    try {
      await this.api.client.host.commands.openPath(path);
    } catch {
      // The file was saved; when the system cannot open it, the notice stays for another try.
    }
  }

  async signOut(close: () => void): Promise<void> {
    await this.api.auth.clearAuth();
    close();
  }

  private patch(change: Partial<AccountPanelView>): void {
    this.state.update((view) => ({ ...view, ...change }));
  }
}
