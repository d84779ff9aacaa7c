import { useEffect, useState } from 'preact/hooks';
import type { Store } from './store';

/** The store's current value; the component re-renders whenever the value is replaced. */
export function useStore<T>(store: Store<T>): T {
  const [value, setValue] = useState(() => store.get());
  useEffect(() => {
    setValue(store.get());
    return store.subscribe(setValue);
  }, [store]);
  return value;
}
