/**
 * KaTeX typesetting for the preview. The TeX comes from the clipboard, so commands that could add
 * links, classes, data attributes or images (\href, \url, \htmlData, \includegraphics, …) stay off
 * (`trust: false`), and sizes and macro expansion are bounded so a hostile formula cannot freeze
 * the page. Errors are drawn in KaTeX's own error style instead of failing the preview.
 *
 * Only KaTeX's HTML form is produced, without the hidden MathML copy: it halves the markup of a
 * math-heavy answer, and the WeChat article editor (which keeps no style sheet) would otherwise show
 * every formula twice.
 */
import katex from 'katex';

/** Larger formulas are shown as source: nobody writes one this long, and typesetting it would stall. */
export const MAX_FORMULA_LENGTH = 20_000;
const CACHE_LIMIT = 4000;

const cache = new Map<string, string>();

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (ch) => `&#${ch.charCodeAt(0)};`);
}

function errorMarkup(tex: string, reason: string): string {
  return `<span class="katex-error" title="${escapeHtml(reason)}" style="color:#cc0000">${escapeHtml(tex)}</span>`;
}

function typeset(tex: string, displayMode: boolean): string {
  if (tex.length > MAX_FORMULA_LENGTH) return errorMarkup(tex, '公式过长，未排版');
  try {
    return katex.renderToString(tex, {
      displayMode,
      throwOnError: false,
      trust: false,
      strict: 'ignore',
      maxSize: 10,
      maxExpand: 1000,
      output: 'html',
    });
  } catch (error) {
    // KaTeX reports parse errors in its markup; anything else it throws still must not escape.
    return errorMarkup(tex, error instanceof Error ? error.message : String(error));
  }
}

/**
 * Typeset markup for one formula. Results are remembered because the preview re-renders the whole
 * text on every edit and most formulas do not change between edits.
 */
export function typesetMath(tex: string, displayMode: boolean): string {
  const key = (displayMode ? 'D' : 'I') + tex;
  const hit = cache.get(key);
  if (hit !== undefined) return hit;
  const markup = typeset(tex, displayMode);
  if (cache.size >= CACHE_LIMIT) cache.clear();
  cache.set(key, markup);
  return markup;
}

/** Forgets remembered formulas (benchmarks measure a cold start with it). */
export function clearMathCache(): void {
  cache.clear();
}
