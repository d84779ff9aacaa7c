/**
 * Code that a screen needs only after its first frame (the Markdown preview, the dialogs, the
 * WeChat copy) is kept out of the screen's own chunk and loaded through one of these: the first
 * `load()` starts the dynamic import and every later caller shares it, `current()` answers at once
 * when the code is already here (so a press does not wait a task for a module that has long
 * loaded), and a failed load is forgotten so that the next `load()` tries again.
 */
export interface DeferredModule<T> {
  /** The loaded code, or undefined while it is not here yet. */
  current(): T | undefined;
  /** Loads the code once and resolves with it; concurrent callers share one load. */
  load(): Promise<T>;
}

export function deferredModule<T>(loader: () => Promise<T>): DeferredModule<T> {
  let loaded: { value: T } | null = null;
  let loading: Promise<T> | null = null;
  return {
    current: () => loaded?.value,
    load() {
      if (loaded) return Promise.resolve(loaded.value);
      loading ??= loader().then(
        (value) => {
          loaded = { value };
          return value;
        },
        (error: unknown) => {
          loading = null;
          throw error;
        },
      );
      return loading;
    },
  };
}

/** True for a deferred module, false for anything else (a value that is already here). */
export function isDeferredModule<T>(value: T | DeferredModule<T>): value is DeferredModule<T> {
  return typeof value === 'object' && value !== null && typeof (value as Partial<DeferredModule<T>>).load === 'function' && typeof (value as Partial<DeferredModule<T>>).current === 'function';
}
