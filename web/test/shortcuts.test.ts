import { describe, expect, it } from 'vitest';
import { acceleratorFromKeyEvent, acceleratorLabel, isMacUserAgent } from '../state/shortcuts';

const press = (code: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey', boolean>> = {}) => ({
  code,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('acceleratorFromKeyEvent', () => {
  it.each([
    [press('F5', { ctrlKey: true, shiftKey: true }), false, 'CmdOrCtrl+Shift+F5'],
    [press('KeyA', { altKey: true }), false, 'Alt+KeyA'],
    [press('KeyA'), false, null],
    [press('Numpad7', { metaKey: true, ctrlKey: true }), false, 'CmdOrCtrl+Super+Numpad7'],
    [press('Digit0', { ctrlKey: true, altKey: true, shiftKey: true }), false, 'CmdOrCtrl+Alt+Shift+Digit0'],
    [press('ControlLeft', { ctrlKey: true }), false, null],
    [press('F13', { ctrlKey: true }), false, null],
    [press('Space', { ctrlKey: true }), false, null],
    [press('KeyK', { metaKey: true, ctrlKey: true }), true, 'CmdOrCtrl+Control+KeyK'],
  ])('%j (mac %s) → %s', (event, mac, expected) => {
    expect(acceleratorFromKeyEvent(event, mac)).toBe(expected);
  });
});

describe('acceleratorLabel', () => {
  it.each([
    ['CmdOrCtrl+Alt+Digit1', false, 'Ctrl+Alt+1'],
    ['CmdOrCtrl+Alt+Numpad7', false, 'Ctrl+Alt+小键盘7'],
    ['Super+Shift+KeyQ', false, 'Win+Shift+Q'],
    ['Control+Hyper+F12', false, 'Ctrl+Hyper+F12'],
    ['CmdOrCtrl+Control+Alt+Shift+KeyA', true, '⌘⌃⌥⇧A'],
    ['', false, ''],
  ])('%s (mac %s) → %s', (accelerator, mac, label) => {
    expect(acceleratorLabel(accelerator, mac)).toBe(label);
  });

  it('recognises macOS by "Mac" in the user agent', () => {
    expect(isMacUserAgent('Mozilla/5.0 (Macintosh; Intel Mac OS X)')).toBe(true);
    expect(isMacUserAgent('Mozilla/5.0 (Windows NT 10.0)')).toBe(false);
  });
});
