/**
 * When a preview is complete, for code that reads it whole (the copies). While chunks are still
 * arriving or formulas and code wait to be finished, the root carries `data-rendering`; when all
 * is done it fires "md-preview-complete". A render stopped before its end (the text changed or the
 * preview went away) fires "md-preview-abandoned" instead. Diagrams are drawn after that.
 */

export const PREVIEW_COMPLETE_EVENT = 'md-preview-complete';
export const PREVIEW_ABANDONED_EVENT = 'md-preview-abandoned';

export class PreviewGoneError extends Error {
  constructor() {
    super('the preview was removed before it was complete');
    this.name = 'PreviewGoneError';
  }
}

/** What a running preview offers to code that needs it whole now. */
export interface RunningPreview {
  /** Does the remaining work in the next tasks, before anything else it would have left for later. */
  finishSoon(): void;
  /** Resolves when no diagram is waiting or being drawn any more. */
  whenDiagramsDrawn(): Promise<void>;
}

const running = new WeakMap<Element, RunningPreview>();

export function registerRunningPreview(root: Element, preview: RunningPreview): void {
  running.set(root, preview);
}

export function unregisterRunningPreview(root: Element, preview: RunningPreview): void {
  if (running.get(root) === preview) running.delete(root);
}

/**
 * Resolves once every chunk of the preview is in the page and finished. When the render is
 * abandoned, a new render of changed text (started in the same turn) is waited for in turn; a
 * preview that was removed instead rejects with `PreviewGoneError`, so nothing waits on it for ever.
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

/**
 * The whole preview, as soon as possible: the work left for the background (chunks not shown yet,
 * formulas and code not finished, diagrams not drawn) is done first, in tasks that still let the
 * window answer. The WeChat copy calls this, so it never takes half a preview.
 */
export async function finishPreview(root: Element): Promise<void> {
  running.get(root)?.finishSoon();
  await whenPreviewComplete(root);
  await running.get(root)?.whenDiagramsDrawn();
}
