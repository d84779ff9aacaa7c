import type { ClipboardDetection } from './commands';
import type { EventHandler, Unlisten } from './bridge';

type FormatKeyText = 'word' | 'pdf' | 'image' | 'excel' | 'md';

/**
 * The events a page reacts to, with the payload each one carries after checking. A payload of the
 * wrong shape never reaches a screen: the handler is simply not called (or, where a missing member
 * has a stated meaning, called with that meaning).
 */
export interface HostEventMap {
  'clipboard-detected': ClipboardDetection;
  'auto-parse-link': null;
  'update-available': string;
  'convert-shortcut': FormatKeyText;
  'window-moved': { x: number; y: number };
  'quick-options-setting-changed': { enabled: boolean };
}

export type HostEventName = keyof HostEventMap;

const FORMAT_KEYS: readonly string[] = ['word', 'pdf', 'image', 'excel', 'md'];

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** Turns a raw payload into the map's type, or undefined when it cannot be used. */
const READERS: { [K in HostEventName]: (payload: unknown) => HostEventMap[K] | undefined } = {
  'clipboard-detected': (payload) =>
    isRecord(payload) && typeof payload['content'] === 'string' && typeof payload['kind'] === 'string'
      ? { content: payload['content'], kind: payload['kind'] }
      : undefined,
  'auto-parse-link': () => null,
  'update-available': (payload) => (typeof payload === 'string' && payload.trim() !== '' ? payload : undefined),
  'convert-shortcut': (payload) =>
    typeof payload === 'string' && FORMAT_KEYS.includes(payload) ? (payload as FormatKeyText) : undefined,
  'window-moved': (payload) =>
    isRecord(payload) && finite(payload['x']) && finite(payload['y'])
      ? { x: payload['x'], y: payload['y'] }
      : undefined,
  // A missing or non-boolean `enabled` counts as off.
  'quick-options-setting-changed': (payload) => ({ enabled: isRecord(payload) && payload['enabled'] === true }),
};

/** Reads a raw payload as the named event's type; undefined when the payload is unusable. */
export function readHostEvent<K extends HostEventName>(event: K, payload: unknown): HostEventMap[K] | undefined {
  return READERS[event](payload);
}

/** Subscribes with a checked payload; returns the unsubscribe. */
export function listenTyped<K extends HostEventName>(
  listen: (event: string, handler: EventHandler) => Unlisten,
  event: K,
  handler: (payload: HostEventMap[K]) => void,
): Unlisten {
  return listen(event, (payload) => {
    const value = readHostEvent(event, payload);
    if (value !== undefined) handler(value);
  });
}
