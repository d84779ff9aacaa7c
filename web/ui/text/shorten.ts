import { ELLIPSIS, displayWidth, head, tail } from './displayWidth';

/** Cuts the middle out of a text too wide for `budget`, keeping its start and end. */
export function shortenMiddle(text: string, budget: number): string {
  if (displayWidth(text) <= budget) return text;
  const n = Math.max(budget - 1, 2);
  const h = Math.ceil(n / 2);
  return head(text, h) + ELLIPSIS + tail(text, n - h);
}

/** Shortens a file name in the middle of its base, keeping an extension of 1 to 10 characters. */
export function shortenFileName(name: string, budget = 46): string {
  if (name === '' || displayWidth(name) <= budget) return name;
  const dot = name.lastIndexOf('.');
  const extLength = dot > 0 ? Array.from(name.slice(dot + 1)).length : 0;
  const hasExtension = dot > 0 && extLength >= 1 && extLength <= 10;
  const ext = hasExtension ? name.slice(dot) : '';
  const base = hasExtension ? name.slice(0, dot) : name;
  const room = budget - displayWidth(ext);
  if (room < 4) return ELLIPSIS + tail(name, budget - 1);
  return shortenMiddle(base, room) + ext;
}

/** Shortens a folder path for a label: the home folder as "~", then "…" and the last components. */
export function shortenFolder(path: string, homeDir: string, budget = 21): string {
  if (path === '') return path;
  const separator = path.includes('\\') ? '\\' : '/';
  let text = path;
  const home = homeDir.replace(/[\\/]+$/, '');
  if (home !== '' && (path === home || path.startsWith(home + separator))) text = '~' + path.slice(home.length);
  if (displayWidth(text) <= budget) return text;

  const components = text.split(separator).filter((component) => component !== '');
  const last = components.length > 0 ? components[components.length - 1] : text;
  const prefix = ELLIPSIS + separator;
  if (displayWidth(last) + displayWidth(prefix) > budget) {
    return prefix + shortenMiddle(last, budget - displayWidth(prefix));
  }
  if (components.length >= 2) {
    const withParent = prefix + components[components.length - 2] + separator + last;
    if (displayWidth(withParent) <= budget) return withParent;
  }
  return prefix + last;
}
