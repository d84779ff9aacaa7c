import appConfig from '../../config/app.json';
import formatsConfig from '../../config/formats.json';
import platformsConfig from '../../config/share_platforms.json';

// Chosen at build time from config/service.<QUORV_SERVICE_PROFILE>.json (see vite.config.ts).
declare const __QUORV_SERVICE__: { serviceOrigin: string; fileHosts: string[] };

export interface SharePlatform {
  host: string;
  platform: string;
  name: string;
  [extra: string]: unknown;
}

export interface FormatInfo {
  key: FormatKey;
  label: string;
  path: string;
  extension: string;
}

export type FormatKey = 'word' | 'pdf' | 'image' | 'excel' | 'md';

export const SERVICE_ORIGIN: string = __QUORV_SERVICE__.serviceOrigin.replace(/\/+$/, '');
export const FILE_HOSTS: readonly string[] = __QUORV_SERVICE__.fileHosts;
export const APP_IDENTIFIER: string = appConfig.identifier;
export const APP_VERSION: string = appConfig.version;

export const FORMATS: readonly FormatInfo[] = formatsConfig.formats as FormatInfo[];
export const FORMAT_KEYS: readonly FormatKey[] = FORMATS.map((format) => format.key);

export const BUILT_IN_PLATFORMS: readonly SharePlatform[] = platformsConfig.platforms;

export function isFormatKey(value: unknown): value is FormatKey {
  return typeof value === 'string' && (FORMAT_KEYS as readonly string[]).includes(value);
}

export function formatInfo(key: FormatKey): FormatInfo {
  const info = FORMATS.find((format) => format.key === key);
  if (!info) throw new Error(`unknown format ${key}`);
  return info;
}
