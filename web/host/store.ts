import type { Bridge } from './bridge';

/**
 * One JSON key-value store file kept by the host (shared by both windows). Nothing is written to
 * disk until `save`; callers save after each change.
 */
export class StoreFile {
  private loaded: Promise<void> | null = null;

  constructor(
    private readonly bridge: Bridge,
    readonly path: string,
  ) {}

  /** Opens the file once per page; a failed open may be retried by a later call. */
  load(): Promise<void> {
    if (!this.loaded) {
      this.loaded = this.bridge.invoke<void>('store.load', { path: this.path }).then(
        () => undefined,
        (error: unknown) => {
          this.loaded = null;
          throw error;
        },
      );
    }
    return this.loaded;
  }

  /** The value under `key`, or undefined when the key is absent. */
  async get(key: string): Promise<unknown> {
    const answer = await this.bridge.invoke<unknown>('store.get', { path: this.path, key });
    if (typeof answer !== 'object' || answer === null) return undefined;
    const { exists, value } = answer as { exists?: unknown; value?: unknown };
    return exists === true ? value : undefined;
  }

  async set(key: string, value: unknown): Promise<void> {
    await this.bridge.invoke('store.set', { path: this.path, key, value });
  }

  async delete(key: string): Promise<boolean> {
    return (await this.bridge.invoke<unknown>('store.delete', { path: this.path, key })) === true;
  }

  async has(key: string): Promise<boolean> {
    return (await this.bridge.invoke<unknown>('store.has', { path: this.path, key })) === true;
  }

  async keys(): Promise<string[]> {
    const keys = await this.bridge.invoke<unknown>('store.keys', { path: this.path });
    return Array.isArray(keys) ? keys.filter((k): k is string => typeof k === 'string') : [];
  }

  async save(): Promise<void> {
    await this.bridge.invoke('store.save', { path: this.path });
  }

  async reload(): Promise<void> {
    await this.bridge.invoke('store.reload', { path: this.path });
  }
}

/** One StoreFile per file name and bridge, so "opened once per page" holds across modules. */
export class StoreFiles {
  private readonly files = new Map<string, StoreFile>();

  constructor(private readonly bridge: Bridge) {}

  open(path: string): StoreFile {
    let file = this.files.get(path);
    if (!file) {
      file = new StoreFile(this.bridge, path);
      this.files.set(path, file);
    }
    return file;
  }
}
