import type { Host } from '../../host';
import type { WindowControl } from '../../host/windowControl';
import { asWindowPosition, writeStoredPosition, type PositionStorage, type WindowPosition } from './storedPosition';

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

/**
 * Puts the window where the user left it last time. The host may pull it back inside the screen
 * (a monitor may have gone), so the place it really lands at is what is kept. Failures leave the
 * host's default corner.
 */
export async function restorePosition(host: Host, storage: PositionStorage | null, stored: WindowPosition): Promise<void> {
  try {
    await host.commands.restoreFloatNotifyPosition(stored.x, stored.y);
    writeStoredPosition(storage, await host.window.outerPosition());
  } catch {
    // The host's default corner stands.
  }
}

/**
 * After a drag: the place the window was dropped at goes through the host's keep-inside rule, and
 * where it settles is kept. Failures leave the position as the moves during the drag stored it.
 */
export async function settleAfterDrag(host: Host, storage: PositionStorage | null): Promise<void> {
  try {
    const dropped = asWindowPosition(await host.window.outerPosition());
    if (!dropped) return;
    await host.commands.restoreFloatNotifyPosition(dropped.x, dropped.y);
    writeStoredPosition(storage, await host.window.outerPosition());
  } catch {
    // The position stays as the moves left it.
  }
}
