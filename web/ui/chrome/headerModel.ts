// Decisions of the window header that do not need a rendered page: which variant to draw and
// whether a press should move the window.

export type HeaderVariant = 'windows' | 'mac';

/** The macOS look when the web view says it runs on a Mac; the Windows look everywhere else. */
export function headerVariantOf(userAgent: string): HeaderVariant {
  return userAgent.includes('Mac') ? 'mac' : 'windows';
}

/** Marks the parts of the header (page actions, window buttons) that never move the window. */
export const NO_DRAG_ATTRIBUTE = 'data-no-drag';

const INTERACTIVE = `button, a, input, select, textarea, [role="button"], [${NO_DRAG_ATTRIBUTE}]`;

/** True when the press landed on the bare bar (title or empty space), not on a control. */
export function isBarArea(target: EventTarget | null): boolean {
  const element = target instanceof Element ? target : null;
  if (!element) return false;
  return element.closest(INTERACTIVE) === null;
}

export interface PressLike {
  button: number;
  /** The click count of this press: 1 for a single press, 2 for the second press of a double. */
  detail: number;
  target: EventTarget | null;
}

/**
 * A native drag starts on a single press of the primary button on the bare bar. The second press of
 * a double click must not start one: the double click maximises instead.
 */
export function startsWindowDrag(press: PressLike): boolean {
  return press.button === 0 && press.detail <= 1 && isBarArea(press.target);
}
