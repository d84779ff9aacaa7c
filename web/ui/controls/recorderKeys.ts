import { acceleratorFromKeyEvent, type KeyPress } from '../../state/shortcuts';

/** What a key press does to a shortcut recorder that is recording. */
export type RecorderOutcome =
  | { kind: 'cancel' } // stop, the binding stays
  | { kind: 'clear' } // stop, the binding is removed
  | { kind: 'record'; accelerator: string } // stop with a new binding
  | { kind: 'continue' }; // not a combination yet (a lone modifier, a bare letter): keep listening

export interface RecorderKeyPress extends KeyPress {
  key: string;
}

export function recorderOutcome(press: RecorderKeyPress, mac?: boolean): RecorderOutcome {
  if (press.key === 'Escape') return { kind: 'cancel' };
  if (press.key === 'Backspace' || press.key === 'Delete') return { kind: 'clear' };
  const accelerator = acceleratorFromKeyEvent(press, mac);
  return accelerator === null ? { kind: 'continue' } : { kind: 'record', accelerator };
}
