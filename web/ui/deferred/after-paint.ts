/**
 * Resolves after the next frame has been painted: a requestAnimationFrame callback runs just
 * before the frame is drawn, and a task queued from it runs once the frame is out. Work started
 * then (fetching and evaluating code the first screen does not need) no longer delays that screen.
 *
 * A hidden window may not draw frames at all, so the wait ends after `latestMs` whatever happens:
 * the work then starts anyway instead of waiting for the window to be shown.
 */
export function afterNextPaint(latestMs = 1000): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(fallback);
      resolve();
    };
    const fallback = setTimeout(finish, latestMs);
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(finish, 0));
  });
}

/** Runs `steps` one after another, each in a task of its own, after the next paint. */
export async function loadAfterPaint(steps: readonly (() => Promise<unknown>)[], paint: () => Promise<void> = afterNextPaint): Promise<void> {
  await paint();
  for (const step of steps) {
    try {
      await step();
    } catch {
      // A load that fails here is only a head start lost: the part loads again when it is used.
    }
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
}
