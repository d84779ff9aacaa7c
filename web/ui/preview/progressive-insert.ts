/**
 * Puts a preview's blocks into the page in time slices. The first slice is larger so ordinary
 * answers appear at once; a very long answer keeps arriving in the background while the window
 * stays responsive. While blocks are still arriving the root carries `data-rendering`, and when the
 * last one is in it fires "md-preview-complete". A render stopped before its end (the text changed
 * or the preview went away) fires "md-preview-abandoned" instead.
 */
import type { PreviewPlan } from './render-preview';

export const PREVIEW_COMPLETE_EVENT = 'md-preview-complete';
export const PREVIEW_ABANDONED_EVENT = 'md-preview-abandoned';

const FIRST_SLICE_MS = 50;
const LATER_SLICE_MS = 16;

/** Starts inserting; the returned function stops it (the text changed or the preview went away). */
export function insertProgressively(root: HTMLElement, plan: PreviewPlan, onComplete: () => void): () => void {
  let next = 0;
  let stopped = false;
  let complete = false;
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
    finish();
  };

  const finish = () => {
    complete = true;
    root.removeAttribute('data-rendering');
    root.dispatchEvent(new CustomEvent(PREVIEW_COMPLETE_EVENT));
    onComplete();
  };

  root.replaceChildren();
  root.setAttribute('data-rendering', 'true');
  if (plan.blockCount === 0) finish();
  else slice(FIRST_SLICE_MS);
  return () => {
    if (stopped) return;
    stopped = true;
    clearTimeout(timer);
    if (complete) return;
    root.removeAttribute('data-rendering');
    root.dispatchEvent(new CustomEvent(PREVIEW_ABANDONED_EVENT));
  };
}

export class PreviewGoneError extends Error {
  constructor() {
    super('the preview was removed before it was complete');
    this.name = 'PreviewGoneError';
  }
}

/**
 * Resolves once every block of the preview is in the page. When the render is abandoned, a new
 * render of changed text (started in the same turn) is waited for in turn; a preview that was
 * removed instead rejects with `PreviewGoneError`, so nothing waits on it for ever.
 */
export function whenPreviewComplete(root: Element): Promise<void> {
  if (!root.hasAttribute('data-rendering')) return Promise.resolve();
  return new Promise((resolve, reject) => {
    const onComplete = () => {
      root.removeEventListener(PREVIEW_ABANDONED_EVENT, onAbandoned);
      resolve();
    };
    const onAbandoned = () => {
      root.removeEventListener(PREVIEW_COMPLETE_EVENT, onComplete);
      // The component stops the old render and starts the new one in one go, and removes its root
      // right after stopping it; a task later tells which of the two happened.
      setTimeout(() => {
        if (root.isConnected) whenPreviewComplete(root).then(resolve, reject);
        else reject(new PreviewGoneError());
      }, 0);
    };
    root.addEventListener(PREVIEW_COMPLETE_EVENT, onComplete, { once: true });
    root.addEventListener(PREVIEW_ABANDONED_EVENT, onAbandoned, { once: true });
  });
}
