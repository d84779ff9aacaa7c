export type Listener<T> = (value: T) => void;

/**
 * The page's state container: one value, replaced as a whole, subscribers told after every
 * replacement. Nothing else (no reducers, no selectors) — screens read `get()` and re-render.
 */
export interface Store<T> {
  get(): T;
  set(next: T): void;
  /** Replaces the value with `change(current)`. */
  update(change: (current: T) => T): void;
  subscribe(listener: Listener<T>): () => void;
}

export function createStore<T>(initial: T): Store<T> {
  let value = initial;
  const listeners = new Set<Listener<T>>();
  const store: Store<T> = {
    get: () => value,
    set(next) {
      if (Object.is(next, value)) return;
      value = next;
      for (const listener of [...listeners]) {
        try {
          listener(value);
        } catch (error) {
          console.error('[state] subscriber failed:', error);
        }
      }
    },
    update(change) {
      store.set(change(value));
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  return store;
}
