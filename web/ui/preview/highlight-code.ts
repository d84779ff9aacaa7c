/**
 * Syntax highlighting with highlight.js, limited to the languages chat answers mostly contain. Named
 * languages (and their aliases) are highlighted directly; anything else is detected among them.
 */
import hljs from 'highlight.js/lib/core';
import bash from 'highlight.js/lib/languages/bash';
import javascript from 'highlight.js/lib/languages/javascript';
import json from 'highlight.js/lib/languages/json';
import markdown from 'highlight.js/lib/languages/markdown';
import python from 'highlight.js/lib/languages/python';
import typescript from 'highlight.js/lib/languages/typescript';

hljs.registerLanguage('javascript', javascript);
hljs.registerLanguage('typescript', typescript);
hljs.registerLanguage('python', python);
hljs.registerLanguage('bash', bash);
hljs.registerLanguage('json', json);
hljs.registerLanguage('markdown', markdown);
hljs.registerAliases(['js'], { languageName: 'javascript' });
hljs.registerAliases(['ts'], { languageName: 'typescript' });
hljs.registerAliases(['py'], { languageName: 'python' });
hljs.registerAliases(['shell'], { languageName: 'bash' });

const DETECTED_AMONG = ['javascript', 'typescript', 'python', 'bash', 'json', 'markdown'];

/** Longer code is shown unhighlighted: detection runs every grammar over it and would stall the page. */
export const MAX_HIGHLIGHTED_LENGTH = 100_000;

export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

const CACHE_LIMIT = 500;
const cache = new Map<string, string>();

/**
 * Highlighted markup for `code` (escaped text when it cannot be highlighted). Results are
 * remembered: the preview re-renders the whole text on every edit, and code rarely changes.
 */
export function highlightCode(code: string, language: string | null): string {
  const key = `${language ?? ''}\u0000${code}`;
  const hit = cache.get(key);
  if (hit !== undefined) return hit;
  const markup = highlight(code, language);
  if (cache.size >= CACHE_LIMIT) cache.clear();
  cache.set(key, markup);
  return markup;
}

/** Forgets remembered highlighting (benchmarks measure a cold start with it). */
export function clearHighlightCache(): void {
  cache.clear();
}

function highlight(code: string, language: string | null): string {
  if (code.length > MAX_HIGHLIGHTED_LENGTH) return escapeHtml(code);
  try {
    if (language && hljs.getLanguage(language)) {
      return hljs.highlight(code, { language, ignoreIllegals: true }).value;
    }
    return hljs.highlightAuto(code, DETECTED_AMONG).value;
  } catch {
    return escapeHtml(code);
  }
}
