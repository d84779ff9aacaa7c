import type { Host, ShortcutBinding } from '../host';

export type ShortcutMap = Record<string, string>;
export type ShortcutErrors = Record<string, string>;

export const SHORTCUT_TAKEN = '该组合已被其他应用占用';

/** macOS is told by "Mac" in the web view's user-agent text. */
export function isMacUserAgent(userAgent: string = navigator.userAgent): boolean {
  return userAgent.includes('Mac');
}

/**
 * Registers every non-empty binding with the host. Answers the formats that failed (every failure
 * shows the same text), or null when the command itself failed and the old errors should stay.
 */
export async function applyShortcuts(host: Host, shortcuts: ShortcutMap): Promise<ShortcutErrors | null> {
  const bindings: ShortcutBinding[] = Object.entries(shortcuts)
    .filter(([, accelerator]) => typeof accelerator === 'string' && accelerator !== '')
    .map(([format, accelerator]) => ({ format, accelerator }));
  let results: unknown;
  try {
    results = await host.commands.applyConvertShortcuts(bindings);
  } catch {
    return null;
  }
  const errors: ShortcutErrors = {};
  if (Array.isArray(results)) {
    for (const result of results) {
      if (typeof result !== 'object' || result === null) continue;
      const { format, ok } = result as { format?: unknown; ok?: unknown };
      if (typeof format === 'string' && ok === false) errors[format] = SHORTCUT_TAKEN;
    }
  }
  return errors;
}

const RECORDABLE_KEY = /^(Key[A-Z]|Digit[0-9]|Numpad[0-9]|F([1-9]|1[0-2]))$/;

export interface KeyPress {
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** The accelerator text of a key press while a shortcut row records, or null when it makes none. */
export function acceleratorFromKeyEvent(press: KeyPress, mac: boolean = isMacUserAgent()): string | null {
  if (!RECORDABLE_KEY.test(press.code)) return null;
  const tokens: string[] = [];
  if (mac) {
    if (press.metaKey) tokens.push('CmdOrCtrl');
    if (press.ctrlKey) tokens.push('Control');
  } else {
    if (press.ctrlKey) tokens.push('CmdOrCtrl');
    if (press.metaKey) tokens.push('Super');
  }
  if (press.altKey) tokens.push('Alt');
  if (press.shiftKey) tokens.push('Shift');
  if (tokens.length === 0) return null;
  return [...tokens, press.code].join('+');
}

const MODIFIER_LABELS: Record<string, string> = {
  CmdOrCtrl: 'Ctrl',
  Control: 'Ctrl',
  Alt: 'Alt',
  Shift: 'Shift',
  Super: 'Win',
};
const MAC_MODIFIER_LABELS: Record<string, string> = {
  CmdOrCtrl: '⌘',
  Control: '⌃',
  Alt: '⌥',
  Shift: '⇧',
  Super: '⌘',
};

function keyLabel(token: string): string {
  let match = /^Digit([0-9])$/.exec(token);
  if (match) return match[1];
  match = /^Key([A-Z])$/.exec(token);
  if (match) return match[1];
  match = /^Numpad([0-9])$/.exec(token);
  if (match) return `小键盘${match[1]}`;
  return token;
}

/** What a shortcut row shows for an accelerator text: Ctrl+Alt+1, or ⌘⌥1 on macOS. */
export function acceleratorLabel(accelerator: string, mac: boolean = isMacUserAgent()): string {
  if (accelerator === '') return '';
  const tokens = accelerator.split('+');
  const key = keyLabel(tokens[tokens.length - 1]);
  const labels = mac ? MAC_MODIFIER_LABELS : MODIFIER_LABELS;
  const modifiers = tokens.slice(0, -1).map((token) => labels[token] ?? token);
  return mac ? [...modifiers, key].join('') : [...modifiers, key].join('+');
}
