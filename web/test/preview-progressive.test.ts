import { describe, expect, it, vi } from 'vitest';
import { insertProgressively, whenPreviewComplete, PREVIEW_COMPLETE_EVENT, PreviewGoneError } from '../ui/preview/progressive-insert';
import type { PreviewPlan } from '../ui/preview/render-preview';

/** A plan whose blocks each take `costMs` to render, so the time slices are exceeded for real. */
function slowPlan(blockCount: number, costMs: number): PreviewPlan {
  return {
    blockCount,
    renderBlock: (index) => {
      const until = performance.now() + costMs;
      while (performance.now() < until) {
        // busy: stands for typesetting a heavy block
      }
      return `<p>block ${index}</p>`;
    },
  };
}

describe('insertProgressively', () => {
  it('shows the first slice at once and the rest later, then reports completion once', async () => {
    const root = document.createElement('div');
    root.innerHTML = '<p>old</p>';
    const onComplete = vi.fn();
    const completeEvents = vi.fn();
    root.addEventListener(PREVIEW_COMPLETE_EVENT, completeEvents);

    insertProgressively(root, slowPlan(12, 20), onComplete);
    const firstSlice = root.querySelectorAll('p').length;
    expect(firstSlice).toBeGreaterThan(0);
    expect(firstSlice).toBeLessThan(12);
    expect(root.textContent).not.toContain('old');
    expect(root.getAttribute('data-rendering')).toBe('true');

    await whenPreviewComplete(root);
    expect(Array.from(root.querySelectorAll('p')).map((p) => p.textContent)).toEqual(
      Array.from({ length: 12 }, (_, i) => `block ${i}`),
    );
    expect(root.hasAttribute('data-rendering')).toBe(false);
    expect(onComplete).toHaveBeenCalledTimes(1);
    expect(completeEvents).toHaveBeenCalledTimes(1);
  });

  it('stops inserting when the preview moves on', async () => {
    const root = document.createElement('div');
    const onComplete = vi.fn();
    const stop = insertProgressively(root, slowPlan(12, 20), onComplete);
    const shown = root.children.length;
    stop();
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(root.children.length).toBe(shown);
    expect(onComplete).not.toHaveBeenCalled();
  });

  it('lets a waiter fail when the preview is removed mid-render', async () => {
    const root = document.createElement('div');
    document.body.append(root);
    const stop = insertProgressively(root, slowPlan(12, 20), vi.fn());
    const waiting = whenPreviewComplete(root);
    stop();
    root.remove();
    await expect(waiting).rejects.toBeInstanceOf(PreviewGoneError);
    expect(root.hasAttribute('data-rendering')).toBe(false);
  });

  it('lets a waiter follow the new render when the text changes mid-render', async () => {
    const root = document.createElement('div');
    document.body.append(root);
    const stop = insertProgressively(root, slowPlan(12, 20), vi.fn());
    const waiting = whenPreviewComplete(root);
    stop();
    insertProgressively(root, slowPlan(6, 20), vi.fn());
    await expect(waiting).resolves.toBeUndefined();
    expect(root.querySelectorAll('p')).toHaveLength(6);
    root.remove();
  });

  it('completes at once for an empty text', async () => {
    const root = document.createElement('div');
    const onComplete = vi.fn();
    insertProgressively(root, { blockCount: 0, renderBlock: () => '' }, onComplete);
    expect(onComplete).toHaveBeenCalledTimes(1);
    await expect(whenPreviewComplete(root)).resolves.toBeUndefined();
  });
});
