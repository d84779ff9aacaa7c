import { useEffect, useState } from 'preact/hooks';
import type { DeferredModule } from './deferred-module';

export type DeferredState<T> = { status: 'loading' } | { status: 'ready'; value: T } | { status: 'failed'; retry: () => void };

/**
 * The state of deferred code for a component that draws it: starts the load on mount (if nothing
 * started it before) and draws again when it lands or fails. `retry` loads again after a failure.
 */
export function useDeferredModule<T>(code: DeferredModule<T>): DeferredState<T> {
  const [, redraw] = useState(0);
  const [failed, setFailed] = useState(false);
  const value = code.current();

  useEffect(() => {
    if (value !== undefined || failed) return;
    let live = true;
    code.load().then(
      () => live && redraw((n) => n + 1),
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [code, value, failed]);

  if (value !== undefined) return { status: 'ready', value };
  if (failed) return { status: 'failed', retry: () => setFailed(false) };
  return { status: 'loading' };
}
