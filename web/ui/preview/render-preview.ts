/**
 * The preview's markup for a text, never failing: if rendering throws (it should not, but the text
 * is arbitrary), the text is shown as escaped source with a note instead of breaking the screen.
 */
import { escapeHtml } from './highlight-code';
import { renderMarkdown } from './markdown-renderer';

export function renderPreviewMarkup(text: string): string {
  try {
    return renderMarkdown(text);
  } catch (error) {
    const reason = error instanceof Error ? error.message : String(error);
    return `<p class="md-render-error">预览渲染失败：${escapeHtml(reason)}</p><pre class="md-source">${escapeHtml(text)}</pre>`;
  }
}
