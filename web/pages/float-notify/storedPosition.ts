/** Where the user last put the float notification: its outer top-left corner, physical pixels. */
export const POSITION_KEY = 'float-notify-position';

export interface WindowPosition {
  x: number;
  y: number;
}

/** The slice of the web view's key-value storage the notification uses. */
export type PositionStorage = Pick<Storage, 'getItem' | 'setItem'>;

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** A usable position, or null: two finite numbers or nothing (extra members are ignored). */
export function asWindowPosition(value: unknown): WindowPosition | null {
  if (typeof value !== 'object' || value === null) return null;
  const { x, y } = value as Record<string, unknown>;
  return finite(x) && finite(y) ? { x, y } : null;
}

/** The stored position; anything unreadable (absent, "null", not JSON, a text or infinite member) is none. */
export function readStoredPosition(storage: PositionStorage | null): WindowPosition | null {
  let text: string | null;
  try {
    text = storage?.getItem(POSITION_KEY) ?? null;
  } catch {
    return null;
  }
  if (text === null) return null;
  try {
    return asWindowPosition(JSON.parse(text));
  } catch {
    return null;
  }
}

/** Stores a position; a full or blocked storage loses only this write. */
export function writeStoredPosition(storage: PositionStorage | null, position: unknown): void {
  const valid = asWindowPosition(position);
  if (!valid || !storage) return;
  try {
    storage.setItem(POSITION_KEY, JSON.stringify({ x: valid.x, y: valid.y }));
  } catch {
    // Nothing to do: the next move writes again.
  }
}

/** The page's own storage, when the web view offers one. */
export function pageStorage(): PositionStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}
