import type { WindowControl } from '../../host/windowControl';

/** The window's size while it shows a saved result, in logical pixels. */
export const RESULT_WIDTH = 420;
export const RESULT_HEIGHT = 136;

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/**
 * Gives the window its result size with its bottom edge where it was, so the notification seems to
 * shrink towards the corner it sits in. Nothing moves when the physical height already matches.
 * `stillCurrent` is asked after every answer: once the notification closed or showed something new,
 * the rest is dropped. Window failures are ignored; the window simply keeps its size.
 */
export async function resizeKeepingBottomEdge(win: WindowControl, stillCurrent: () => boolean): Promise<void> {
  try {
    const [size, position, scale] = await Promise.all([win.outerSize(), win.outerPosition(), win.scaleFactor()]);
    if (!stillCurrent()) return;
    if (!finite(size?.height) || !finite(position?.x) || !finite(position?.y) || !finite(scale) || scale <= 0) return;
    const targetHeight = Math.round(RESULT_HEIGHT * scale);
    if (size.height === targetHeight) return;
    await win.setSize(RESULT_WIDTH, RESULT_HEIGHT);
    if (!stillCurrent()) return;
    await win.setPosition(position.x, position.y + size.height - targetHeight, true);
  } catch {
    // The window keeps whatever size and place it has.
  }
}
