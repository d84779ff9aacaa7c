/**
 * Syntax highlighting with highlight.js, limited to the languages chat answers mostly contain. Named
 * languages (and their aliases) are highlighted directly; code without a name is detected among the
 * few most common ones (detection runs every candidate grammar over the code). The module belongs to
 * the preview's own chunk, fetched after the panel's first paint.
 */
import hljs from 'highlight.js/lib/core';
import bash from 'highlight.js/lib/languages/bash';
import c from 'highlight.js/lib/languages/c';
import cpp from 'highlight.js/lib/languages/cpp';
import csharp from 'highlight.js/lib/languages/csharp';
import css from 'highlight.js/lib/languages/css';
import diff from 'highlight.js/lib/languages/diff';
import dockerfile from 'highlight.js/lib/languages/dockerfile';
import go from 'highlight.js/lib/languages/go';
import ini from 'highlight.js/lib/languages/ini';
import java from 'highlight.js/lib/languages/java';
import javascript from 'highlight.js/lib/languages/javascript';
import json from 'highlight.js/lib/languages/json';
import kotlin from 'highlight.js/lib/languages/kotlin';
import markdown from 'highlight.js/lib/languages/markdown';
import php from 'highlight.js/lib/languages/php';
import powershell from 'highlight.js/lib/languages/powershell';
import python from 'highlight.js/lib/languages/python';
import ruby from 'highlight.js/lib/languages/ruby';
import rust from 'highlight.js/lib/languages/rust';
import sql from 'highlight.js/lib/languages/sql';
import swift from 'highlight.js/lib/languages/swift';
import typescript from 'highlight.js/lib/languages/typescript';
import xml from 'highlight.js/lib/languages/xml';
import yaml from 'highlight.js/lib/languages/yaml';

const LANGUAGES = {
  bash,
  c,
  cpp,
  csharp,
  css,
  diff,
  dockerfile,
  go,
  ini,
  java,
  javascript,
  json,
  kotlin,
  markdown,
  php,
  powershell,
  python,
  ruby,
  rust,
  sql,
  swift,
  typescript,
  xml,
  yaml,
};
for (const [name, language] of Object.entries(LANGUAGES)) hljs.registerLanguage(name, language);
// The grammars bring most aliases themselves (cpp: cc, c++, hpp; xml: html, svg; yaml: yml;
// rust: rs; go: golang; csharp: cs; ini: toml); these are names answers use besides.
hljs.registerAliases(['js', 'jsx', 'mjs'], { languageName: 'javascript' });
hljs.registerAliases(['ts', 'tsx'], { languageName: 'typescript' });
hljs.registerAliases(['py', 'python3'], { languageName: 'python' });
hljs.registerAliases(['shell', 'sh', 'zsh', 'console'], { languageName: 'bash' });
hljs.registerAliases(['vue'], { languageName: 'xml' });
hljs.registerAliases(['mysql', 'postgresql', 'postgres', 'sqlite', 'plsql'], { languageName: 'sql' });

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
