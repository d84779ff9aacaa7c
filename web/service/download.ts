import type { Host, SavedFile } from '../host';
import { formatInfo, type FormatKey } from './config';

export const DOWNLOAD_FAILED = '下载失败';

const FORBIDDEN_IN_NAME = /[\\/:*?"<>|]/g;

/**
 * The path text of an address exactly as written: after the scheme and the authority, before the
 * query and the fragment. The URL parser is not asked for it, as it would resolve "." and ".."
 * segments and read a backslash as a "/".
 */
function rawPathOf(address: string): string {
  const match = /^[\x00-\x20]*[a-z][a-z0-9+.-]*:(?:\/\/[^/?#]*)?([^?#]*)/i.exec(address);
  return match?.[1] ?? '';
}

/** "." and ".." name no file; a piece that decodes to one of them neither. */
function isDotSegment(piece: string): boolean {
  return piece === '.' || piece === '..';
}

/**
 * The name a produced file is saved under: the last piece of the address's path, decoded and
 * cleaned of characters no file name may hold; "Quorvix-<ms>.<ext>" when that gives nothing
 * with a dot in it.
 */
export function buildDownloadFileName(address: string, format: FormatKey, now: number = Date.now()): string {
  const fallback = `Quorvix-${now}.${formatInfo(format).extension}`;
  try {
    new URL(address);
  } catch {
    return fallback;
  }
  const pieces = rawPathOf(address)
    .split('/')
    .filter((piece) => piece !== '');
  const last = pieces[pieces.length - 1];
  if (last === undefined || isDotSegment(last)) return fallback;
  let decoded: string;
  try {
    decoded = decodeURIComponent(last);
  } catch {
    decoded = last;
  }
  const name = decoded.replace(FORBIDDEN_IN_NAME, '-').replace(/\s+/g, ' ').replace(/^ +| +$/g, '');
  return name.includes('.') && !isDotSegment(name) ? name : fallback;
}

async function settingsDownloadDir(host: Host): Promise<string | null> {
  try {
    const store = host.store('settings.json');
    await store.load();
    const value = await store.get('downloadDir');
    return typeof value === 'string' && value.trim() !== '' ? value : null;
  } catch {
    return null;
  }
}

function savedFileOf(value: unknown): SavedFile {
  const record = (typeof value === 'object' && value !== null ? value : {}) as Record<string, unknown>;
  if (typeof record.fileName !== 'string' || typeof record.path !== 'string') {
    throw new Error('the host answered the download without a file name and path');
  }
  return { fileName: record.fileName, path: record.path };
}

/**
 * Has the host download a produced file (no header of ours goes with it) straight into the folder:
 * the one given, or — when none is given — the settings' folder. The file never passes through the
 * page. Fails with the host's text: "下载失败 (HTTP …)" for a status outside 200–299, or the
 * transfer's or the save's failure.
 */
export async function downloadAndSave(
  host: Host,
  address: string,
  format: FormatKey,
  downloadDir?: string | null,
): Promise<SavedFile> {
  const fileName = buildDownloadFileName(address, format);
  const folder = downloadDir === undefined ? await settingsDownloadDir(host) : downloadDir;
  return savedFileOf(await host.commands.downloadToFolder(address, fileName, folder));
}

/** The folder a screen names for saving: the chosen one, else the host's default, else a generic text. */
export function folderLabel(chosen: string | null, defaultDir: string | null): string {
  return chosen ?? defaultDir ?? '默认下载目录';
}
