/**
 * The preview's markup for a text, block by block, never failing: if parsing throws (input nested
 * deeper than the call stack allows) the whole text is shown as escaped source with a note; if one
 * block fails to render, that block is shown as its source and the rest of the answer still renders.
 */
import { escapeHtml } from './highlight-code';
import { parseMarkdown } from './markdown-renderer';

export interface PreviewPlan {
  readonly blockCount: number;
  renderBlock(index: number): string;
}

function reasonOf(error: unknown): string {
  if (error instanceof RangeError) return '内容嵌套过深';
  return error instanceof Error ? error.message : String(error);
}

function sourceView(text: string, error: unknown): string {
  return `<p class="md-render-error">无法预览（${escapeHtml(reasonOf(error))}），以下为原文</p><pre class="md-source">${escapeHtml(text)}</pre>`;
}

export function planPreview(text: string): PreviewPlan {
  try {
    const parsed = parseMarkdown(text);
    return {
      blockCount: parsed.blockCount,
      renderBlock: (index) => {
        try {
          return parsed.renderBlock(index);
        } catch (error) {
          return sourceView(parsed.blockSource(index), error);
        }
      },
    };
  } catch (error) {
    return { blockCount: 1, renderBlock: () => sourceView(text, error) };
  }
}

/** All of the preview's markup at once. */
export function renderPreviewMarkup(text: string): string {
  const plan = planPreview(text);
  let markup = '';
  for (let i = 0; i < plan.blockCount; i++) markup += plan.renderBlock(i);
  return markup;
}
