/**
 * Puts a preview's blocks into the page in time slices. The first slice is larger so ordinary
 * answers appear at once; a very long answer keeps arriving in the background while the window
 * stays responsive. While blocks are still arriving the root carries `data-rendering`, and when the
 * last one is in it fires "md-preview-complete".
 */
import type { PreviewPlan } from './render-preview';

export const PREVIEW_COMPLETE_EVENT = 'md-preview-complete';

const FIRST_SLICE_MS = 50;
const LATER_SLICE_MS = 16;

/** Starts inserting; the returned function stops it (the text changed or the preview went away). */
export function insertProgressively(root: HTMLElement, plan: PreviewPlan, onComplete: () => void): () => void {
  let next = 0;
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const slice = (budgetMs: number) => {
    if (stopped) return;
    const started = performance.now();
    let markup = '';
    do {
      markup += plan.renderBlock(next++);
    } while (next < plan.blockCount && performance.now() - started < budgetMs);
    root.insertAdjacentHTML('beforeend', markup);
    if (next < plan.blockCount) {
      timer = setTimeout(() => slice(LATER_SLICE_MS), 0);
      return;
    }
    root.removeAttribute('data-rendering');
    root.dispatchEvent(new CustomEvent(PREVIEW_COMPLETE_EVENT));
    onComplete();
  };

  root.replaceChildren();
  root.setAttribute('data-rendering', 'true');
  if (plan.blockCount === 0) {
    root.removeAttribute('data-rendering');
    root.dispatchEvent(new CustomEvent(PREVIEW_COMPLETE_EVENT));
    onComplete();
  } else {
    slice(FIRST_SLICE_MS);
  }
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}

/** Resolves once every block of the preview is in the page. */
export function whenPreviewComplete(root: Element): Promise<void> {
  if (!root.hasAttribute('data-rendering')) return Promise.resolve();
  return new Promise((resolve) => root.addEventListener(PREVIEW_COMPLETE_EVENT, () => resolve(), { once: true }));
}
