/** Controls keep their own presses: a press on one of these never moves the window. */
const CONTROL_SELECTOR = 'button, select, input, textarea, a, [role="button"]';

/**
 * Whether a press should start moving the window: the primary button, not the second press of a
 * double press, and not on a control (or anything inside one).
 */
export function pressStartsDrag(event: Pick<MouseEvent, 'button' | 'detail' | 'target'>): boolean {
  if (event.button !== 0 || event.detail > 1) return false;
  const target = event.target;
  if (!(target instanceof Element)) return false;
  return target.closest(CONTROL_SELECTOR) === null;
}
