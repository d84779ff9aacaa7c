/** The key code browsers report for every key press that an input method takes part in. */
const IME_PROCESS_KEY = 229;

/**
 * Escape closes the open overlay, but not an Escape that a control inside it has already handled
 * (a shortcut recorder stopping, a menu closing) and not one that ends an input-method composition.
 */
export function shouldCloseOnKey(event: Pick<KeyboardEvent, 'key' | 'defaultPrevented' | 'isComposing' | 'keyCode'>): boolean {
  if (event.key !== 'Escape') return false;
  if (event.defaultPrevented) return false;
  return !event.isComposing && event.keyCode !== IME_PROCESS_KEY;
}

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  'iframe',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

/** The elements inside `root` that Tab can reach, in document order. */
export function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => !element.closest('[hidden], [inert]'),
  );
}
