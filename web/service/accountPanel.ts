import type { SavedFile } from '../host';
import { createStore, type Store } from '../state/store';
import {
  TEXT_NETWORK_RETRY,
  avatarProblem,
  fetchAccount,
  guessRecordFormat,
  updateUsername,
  uploadAvatar,
  usernameProblem,
  type AccountApi,
  type AccountRecord,
  type ConvertRecord,
} from './account';
import { downloadAndSave } from './download';

export interface Notice {
  type: 'error' | 'success';
  text: string;
}

export interface ProfileValue {
  record: AccountRecord | null;
  loading: boolean;
  notice: Notice | null;
  busy: 'username' | 'avatar' | null;
  editingName: boolean;
}

/** A picture the user picked: what the file input gives, reduced to what is needed. */
export interface PickedPicture {
  name: string;
  type: string;
  size: number;
  bytes(): Promise<Uint8Array>;
}

export type NameChange = 'invalid' | 'unchanged' | 'sent' | 'ignored';

/**
 * The logic behind one opening of the account panel: the record, the name and picture changes
 * with their checks and texts, one change at a time.
 */
export class AccountProfile {
  readonly state: Store<ProfileValue> = createStore<ProfileValue>({
    record: null,
    loading: false,
    notice: null,
    busy: null,
    editingName: false,
  });

  constructor(private readonly api: AccountApi) {}

  private patch(change: Partial<ProfileValue>): void {
    this.state.update((current) => ({ ...current, ...change }));
  }

  private signedIn(): boolean {
    return this.api.auth.token !== '';
  }

  async open(): Promise<void> {
    if (!this.signedIn()) return;
    this.patch({ loading: true });
    const record = await fetchAccount(this.api);
    this.patch({ loading: false, record });
    if (record) {
      const { id, username, phone, avatar } = record;
      this.api.auth.updateAuthUser({ id, username, phone, avatar });
    }
  }

  startEditingName(): void {
    this.patch({ editingName: true, notice: null });
  }

  cancelEditingName(): void {
    this.patch({ editingName: false });
  }

  async changeUsername(entered: string): Promise<NameChange> {
    if (!this.signedIn() || this.state.get().busy) return 'ignored';
    const name = entered.trim();
    const problem = usernameProblem(name);
    if (problem) {
      this.patch({ notice: { type: 'error', text: problem } });
      return 'invalid';
    }
    if (name === (this.state.get().record?.username ?? this.api.auth.state.get().userInfo?.username)) {
      this.patch({ editingName: false });
      return 'unchanged';
    }
    this.patch({ busy: 'username' });
    try {
      const outcome = await updateUsername(this.api, name);
      if (outcome.ok) {
        this.state.update((current) => ({
          ...current,
          record: current.record ? { ...current.record, username: name } : current.record,
          editingName: false,
          notice: { type: 'success', text: outcome.message },
        }));
        this.api.auth.updateAuthUser({ username: name });
      } else {
        this.patch({ notice: { type: 'error', text: outcome.message } });
      }
    } catch {
      this.patch({ notice: { type: 'error', text: TEXT_NETWORK_RETRY } });
    } finally {
      this.patch({ busy: null });
    }
    return 'sent';
  }

  async changeAvatar(picture: PickedPicture | null): Promise<void> {
    if (!picture || !this.signedIn() || this.state.get().busy) return;
    const problem = avatarProblem(picture);
    if (problem) {
      this.patch({ notice: { type: 'error', text: problem } });
      return;
    }
    this.patch({ busy: 'avatar', notice: null });
    try {
      const outcome = await uploadAvatar(this.api, {
        name: picture.name,
        type: picture.type,
        bytes: await picture.bytes(),
      });
      if (outcome.ok && outcome.avatar !== null) {
        const avatar = outcome.avatar;
        this.state.update((current) => ({
          ...current,
          record: current.record ? { ...current.record, avatar } : current.record,
          notice: { type: 'success', text: outcome.message },
        }));
        this.api.auth.updateAuthUser({ avatar });
      } else {
        this.patch({ notice: { type: 'error', text: outcome.message } });
      }
    } catch {
      this.patch({ notice: { type: 'error', text: TEXT_NETWORK_RETRY } });
    } finally {
      this.patch({ busy: null });
    }
  }
}

export type RedownloadValue =
  | null
  | { status: 'downloading' }
  | { status: 'success'; fileName: string; path: string }
  | { status: 'error' };

export const REDOWNLOAD_CLEAR_MS = 10_000;

/** Downloading a past conversion again; a success notice clears itself after 10 s. */
export class Redownload {
  readonly state: Store<RedownloadValue> = createStore<RedownloadValue>(null);
  private clearTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly api: AccountApi) {}

  private cancelClear(): void {
    if (this.clearTimer !== null) clearTimeout(this.clearTimer);
    this.clearTimer = null;
  }

  async downloadRecordAgain(record: ConvertRecord): Promise<void> {
    const address = record.remote_file_name;
    if (typeof address !== 'string' || address === '') return;
    this.cancelClear();
    this.state.set({ status: 'downloading' });
    let saved: SavedFile;
    try {
      saved = await downloadAndSave(this.api.client.host, address, guessRecordFormat(record));
    } catch {
      this.state.set({ status: 'error' });
      return;
    }
    this.state.set({ status: 'success', fileName: saved.fileName, path: saved.path });
    this.clearTimer = setTimeout(() => {
      this.clearTimer = null;
      this.state.set(null);
    }, REDOWNLOAD_CLEAR_MS);
  }

  /** The panel closes: no timer may fire afterwards. */
  dispose(): void {
    this.cancelClear();
  }
}
