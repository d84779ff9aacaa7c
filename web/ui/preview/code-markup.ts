/**
 * How code is drawn in the preview: inline code, highlighted code blocks with their language label,
 * quiet "thinking" boxes and Mermaid diagram boxes (filled in later by the diagram loader).
 */
import { escapeHtml, highlightCode } from './highlight-code';
import { escapeWithLongRunsCut } from './long-runs';

/** The language named by a fence's info string: its leading word characters, lower-cased. */
export function codeLanguage(info: string): string | null {
  const match = /^(\w+)/.exec(info.trim());
  return match ? match[1]!.toLowerCase() : null;
}

function withoutTrailingLineBreak(text: string): string {
  return text.endsWith('\n') ? text.slice(0, -1) : text;
}

export function inlineCodeMarkup(code: string): string {
  return `<code class="md-code-inline">${escapeWithLongRunsCut(code)}</code>`;
}

/**
 * A code block waiting to be highlighted carries this attribute (its value the language, empty for
 * none) and shows its text plain until then (see enrich-pending).
 */
export const PENDING_CODE_ATTRIBUTE = 'data-pending-code';

export function codeBlockMarkup(code: string, language: string | null, deferHighlighting = false): string {
  const label = language ? `<span class="md-code-lang">${escapeHtml(language)}</span>` : '';
  const codeClass = language ? `hljs language-${language}` : 'hljs';
  const text = withoutTrailingLineBreak(code);
  const content = deferHighlighting ? escapeHtml(text) : highlightCode(text, language);
  const pending = deferHighlighting ? ` ${PENDING_CODE_ATTRIBUTE}="${escapeHtml(language ?? '')}"` : '';
  return `<div class="md-code-block">${label}<pre><code class="${codeClass}"${pending}>${content}</code></pre></div>\n`;
}

export function thinkingMarkup(text: string): string {
  return `<div class="md-thinking">${escapeWithLongRunsCut(withoutTrailingLineBreak(text))}</div>\n`;
}

/** A box holding the diagram source until the diagram library has drawn it. */
export function mermaidBoxMarkup(source: string): string {
  return `<div class="md-mermaid" data-state="pending"><pre class="md-mermaid-source">${escapeHtml(source)}</pre></div>\n`;
}

/** Markup for a fenced or indented code element with the given info string. */
export function codeElementMarkup(code: string, info: string, deferHighlighting = false): string {
  const language = codeLanguage(info);
  if (!language && !code.includes('\n')) return inlineCodeMarkup(code);
  if (language === 'mermaid') return mermaidBoxMarkup(code);
  if (language === 'thinking') return thinkingMarkup(code);
  return codeBlockMarkup(code, language, deferHighlighting);
}
