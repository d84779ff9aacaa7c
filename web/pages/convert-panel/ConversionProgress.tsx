import { useEffect, useState } from 'preact/hooks';

interface Props {
  /** When the conversion began (ms since the epoch). */
  startedAt: number;
  onCancel: () => void;
}

/** Seconds since `startedAt`, counted again every second while shown. */
function useElapsedSeconds(startedAt: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [startedAt]);
  return Math.max(0, Math.floor((now - startedAt) / 1000));
}

/** Says a conversion is still under way, for how long, and lets the user stop waiting for it. */
export function ConversionProgress({ startedAt, onCancel }: Props) {
  const seconds = useElapsedSeconds(startedAt);
  return (
    <div class="conversion-progress" role="status">
      <span>{seconds < 5 ? '正在转换…' : `正在转换，已用 ${seconds} 秒`}</span>
      <button type="button" class="link-button" onClick={onCancel}>
        取消
      </button>
    </div>
  );
}
