/** What a shortcut recorder's key button shows (and reads out as its description). */
export function recorderValue(button: HTMLElement): string | null {
  const [valueId] = (button.getAttribute('aria-describedby') ?? '').split(' ');
  return document.getElementById(valueId)?.textContent ?? null;
}
