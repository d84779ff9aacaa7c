import type { Host } from '../host';
import { createStore, type Store } from '../state/store';
import { BUILT_IN_PLATFORMS, type SharePlatform } from './config';
import { asRecord } from './envelope';

export type { SharePlatform } from './config';

const PLATFORMS_STORE = 'share-platforms.json';

/** Characters that end a sentence around a pasted link rather than belong to it. */
const TRAILING_PUNCTUATION = new Set([')', ',', '，', '。', '；', ';', '！', '!', '？', '?', ']', '}']);

/** An array with at least one element, each an object whose host, platform and name are strings. */
export function isValidPlatformList(value: unknown): value is SharePlatform[] {
  return (
    Array.isArray(value) &&
    value.length > 0 &&
    value.every((row) => {
      const r = asRecord(row);
      return (
        row === r && typeof r.host === 'string' && typeof r.platform === 'string' && typeof r.name === 'string'
      );
    })
  );
}

/**
 * Builds one table from several lists: hosts trimmed and lower-cased, blank hosts left out, a later
 * row for a known host replaces its content but keeps its position.
 */
export function mergePlatformRows(...lists: readonly (readonly SharePlatform[])[]): SharePlatform[] {
  const byHost = new Map<string, SharePlatform>();
  for (const list of lists) {
    for (const row of list) {
      const host = row.host.trim().toLowerCase();
      if (host === '') continue;
      byHost.set(host, { ...row, host });
    }
  }
  return [...byHost.values()];
}

function cutTrailing(run: string): string {
  let end = run.length;
  while (end > 0 && TRAILING_PUNCTUATION.has(run[end - 1])) end--;
  return run.slice(0, end);
}

function httpsHostOf(link: string): string | null {
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return null;
  }
  return url.protocol === 'https:' ? url.hostname.toLowerCase() : null;
}

/** The window's own table of share platforms; starts as the built-in one. */
export class PlatformTable {
  readonly rows: Store<SharePlatform[]> = createStore(mergePlatformRows(BUILT_IN_PLATFORMS));

  hosts(): string[] {
    return this.rows.get().map((row) => row.host);
  }

  private rowOfHost(host: string): SharePlatform | undefined {
    return this.rows.get().find((row) => row.host === host);
  }

  /** The first https link in the text whose host is exactly a table host, as cut; else null. */
  findShareLink(text: string): string | null {
    const trimmed = text.trim();
    if (trimmed === '') return null;
    for (const match of trimmed.matchAll(/https:\/\/\S*/g)) {
      const link = cutTrailing(match[0]);
      const host = httpsHostOf(link);
      if (host !== null && this.rowOfHost(host)) return link;
    }
    return null;
  }

  platformNameOfLink(text: string): string {
    const link = this.findShareLink(text);
    const host = link === null ? null : httpsHostOf(link);
    return (host !== null && this.rowOfHost(host)?.name) || 'AI';
  }

  platformDisplayName(platformId: string): string {
    if (platformId === '') return 'AI';
    return this.rows.get().find((row) => row.platform === platformId)?.name ?? 'AI';
  }

  supportedPlatformNames(): string[] {
    return [...new Set(this.rows.get().map((row) => row.name))];
  }
}

export interface PlatformSource {
  host: Host;
  origin: string;
  platforms: PlatformTable;
}

async function pushHosts(host: Host, table: PlatformTable): Promise<void> {
  try {
    await host.commands.setAiShareHosts(table.hosts());
  } catch {
    // The host keeps its previous hosts.
  }
}

/**
 * The convert panel's refresh of the table: the cached list first, then the service's list; each
 * table is pushed to the host, and the service's one is cached. Every failure keeps what stands.
 */
export async function loadSharePlatforms(source: PlatformSource): Promise<void> {
  const { host, platforms } = source;
  let cache: ReturnType<Host['store']> | null = host.store(PLATFORMS_STORE);
  try {
    await cache.load();
  } catch {
    cache = null;
  }
  if (cache) {
    let cached: unknown;
    try {
      cached = await cache.get('platforms');
    } catch {
      cached = undefined;
    }
    if (isValidPlatformList(cached)) platforms.rows.set(mergePlatformRows(BUILT_IN_PLATFORMS, cached));
  }
  await pushHosts(host, platforms);

  let list: unknown;
  try {
    const response = await host.fetch({ method: 'GET', url: `${source.origin}/v11/public/share-platforms` });
    if (!response.ok) return;
    const envelope = asRecord(response.json());
    if (envelope.success !== true) return;
    list = asRecord(envelope.data).platforms;
  } catch {
    return;
  }
  if (!isValidPlatformList(list)) return;
  platforms.rows.set(mergePlatformRows(BUILT_IN_PLATFORMS, list));
  await pushHosts(host, platforms);
  if (cache) {
    try {
      await cache.set('platforms', platforms.rows.get());
      await cache.save();
    } catch {
      // The next start uses the older cache.
    }
  }
}
