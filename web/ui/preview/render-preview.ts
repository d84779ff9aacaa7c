/**
 * The preview's markup for a text, block by block, never failing: if parsing throws (input nested
 * deeper than the call stack allows) the whole text is shown as escaped source with a note; if one
 * block fails to render, that block is shown as its source and the rest of the answer still renders.
 */
import { parseMarkdown } from './markdown-renderer';
import { sourceView } from './source-view';

export interface PreviewPlan {
  readonly blockCount: number;
  renderBlock(index: number): string;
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
