import { useEffect, useRef } from 'preact/hooks';

/**
 * Hands every message posted to this window to `onMessage` while the component is mounted; the
 * listener is removed when it unmounts (the overlay closed or was replaced).
 */
export function useWindowMessages(onMessage: (origin: string, data: unknown) => void): void {
  const latest = useRef(onMessage);
  latest.current = onMessage;
  useEffect(() => {
    const listener = (event: MessageEvent) => latest.current(event.origin, event.data);
    window.addEventListener('message', listener);
    return () => window.removeEventListener('message', listener);
  }, []);
}
