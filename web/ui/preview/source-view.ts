/** What the preview shows for text it cannot render: a note with the reason, then the text itself. */
import { escapeWithLongRunsCut } from './long-runs';
import { escapeHtml } from './highlight-code';

function reasonOf(error: unknown): string {
  if (error instanceof RangeError) return '内容嵌套过深';
  return error instanceof Error ? error.message : String(error);
}

export function sourceView(text: string, error: unknown): string {
  return `<p class="md-render-error">无法预览（${escapeHtml(reasonOf(error))}），以下为原文</p><pre class="md-source">${escapeWithLongRunsCut(text)}</pre>`;
}
