/**
 * A run of text without a single break opportunity (a base64 picture pasted as text, a hash, a
 * minified line) costs the web engine a search for a break point over the whole run on every
 * layout of its block, so a megabyte-long run held the page for minutes. The preview shows the
 * start of such a run and says how much it leaves out; the text itself (what is converted and
 * edited) keeps every character.
 */
import { escapeHtml } from './highlight-code';

/** Runs up to this length are shown whole. */
export const LONG_RUN_CHARS = 2000;
/** How much of a longer run the preview shows. */
export const LONG_RUN_SHOWN_CHARS = 500;

function isBreakOpportunity(code: number): boolean {
  // White space, and the ideographic range where every character may break a line.
  return code <= 0x20 || code === 0x3000 || code === 0x200b || (code >= 0x2e80 && code <= 0x9fff) || (code >= 0xac00 && code <= 0xd7af);
}

function elisionMarkup(left: number): string {
  return `<span class="md-elided" title="预览只显示开头，转换时保留全文">…（此处省略 ${left} 个字符）</span>`;
}

/** Escaped `text` with every run longer than LONG_RUN_CHARS cut to its start and a note; one pass. */
export function escapeWithLongRunsCut(text: string): string {
  if (text.length <= LONG_RUN_CHARS) return escapeHtml(text);
  let markup = '';
  let copiedUpTo = 0;
  let runStart = 0;
  for (let at = 0; at <= text.length; at++) {
    if (at < text.length && !isBreakOpportunity(text.charCodeAt(at))) continue;
    if (at - runStart > LONG_RUN_CHARS) {
      let cut = runStart + LONG_RUN_SHOWN_CHARS;
      // Never between the halves of a surrogate pair.
      if (cut > 0 && (text.charCodeAt(cut - 1) & 0xfc00) === 0xd800) cut++;
      markup += escapeHtml(text.slice(copiedUpTo, cut)) + elisionMarkup(at - cut);
      copiedUpTo = at;
    }
    runStart = at + 1;
  }
  return markup + escapeHtml(text.slice(copiedUpTo));
}
