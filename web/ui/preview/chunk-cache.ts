/**
 * Finished markup of preview chunks, by the chunk's key (its source and the definitions it could
 * use), so text that comes back after an edit is not parsed, typeset or highlighted again. The
 * least recently used chunks go first once the held text passes a size limit.
 */
const LIMIT_CHARS = 8_000_000;

export class ChunkMarkupCache {
  private readonly entries = new Map<string, string>();
  private heldChars = 0;

  constructor(private readonly limitChars = LIMIT_CHARS) {}

  /** How many characters of keys and markup the cache holds at most. */
  get limit(): number {
    return this.limitChars;
  }

  get(key: string): string | undefined {
    const markup = this.entries.get(key);
    if (markup === undefined) return undefined;
    this.entries.delete(key);
    this.entries.set(key, markup);
    return markup;
  }

  set(key: string, markup: string): void {
    const size = key.length + markup.length;
    if (size > this.limitChars / 4) return; // one huge chunk would push out everything else
    this.delete(key);
    this.entries.set(key, markup);
    this.heldChars += size;
    for (const [oldKey] of this.entries) {
      if (this.heldChars <= this.limitChars) break;
      this.delete(oldKey);
    }
  }

  clear(): void {
    this.entries.clear();
    this.heldChars = 0;
  }

  private delete(key: string): void {
    const markup = this.entries.get(key);
    if (markup === undefined) return;
    this.entries.delete(key);
    this.heldChars -= key.length + markup.length;
  }
}

/** The cache the program's previews share. */
export const chunkMarkupCache = new ChunkMarkupCache();
