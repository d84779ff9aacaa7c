// Narrow labels count width the way a monospaced CJK line does: East Asian wide characters take two
// columns, everything else one. Strings are walked by characters (code points), never code units.

const WIDE_RANGES: readonly [number, number][] = [
  [0x1100, 0x115f],
  [0x2e80, 0x303e],
  [0x3041, 0x33ff],
  [0x3400, 0x4dbf],
  [0x4e00, 0x9fff],
  [0xa000, 0xa4cf],
  [0xac00, 0xd7a3],
  [0xf900, 0xfaff],
  [0xfe30, 0xfe4f],
  [0xff00, 0xff60],
  [0xffe0, 0xffe6],
];

export const ELLIPSIS = '…';

function charWidth(char: string): number {
  const code = char.codePointAt(0) ?? 0;
  return WIDE_RANGES.some(([low, high]) => code >= low && code <= high) ? 2 : 1;
}

export function displayWidth(text: string): number {
  let width = 0;
  for (const char of text) width += charWidth(char);
  return width;
}

/** The longest prefix of whole characters whose width is at most `budget`. */
export function head(text: string, budget: number): string {
  let width = 0;
  let out = '';
  for (const char of text) {
    width += charWidth(char);
    if (width > budget) break;
    out += char;
  }
  return out;
}

/** The longest suffix of whole characters whose width is at most `budget`. */
export function tail(text: string, budget: number): string {
  const chars = Array.from(text);
  let width = 0;
  let start = chars.length;
  while (start > 0) {
    const next = width + charWidth(chars[start - 1]);
    if (next > budget) break;
    width = next;
    start--;
  }
  return chars.slice(start).join('');
}
