import { afterEach, describe, expect, it, vi } from 'vitest';
import { afterNextPaint, deferredModule, loadAfterPaint } from '../ui/deferred';

/** A promise with its settle functions outside, to decide when a load lands. */
function gate<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

describe('deferred module', () => {
  it('loads once for every caller and answers at once afterwards', async () => {
    const landing = gate<{ name: string }>();
    const loader = vi.fn(() => landing.promise);
    const code = deferredModule(loader);
    expect(code.current()).toBeUndefined();
    expect(loader).not.toHaveBeenCalled(); // nothing is fetched until someone asks

    const first = code.load();
    const second = code.load();
    expect(code.current()).toBeUndefined();
    landing.resolve({ name: 'preview' });
    expect(await first).toEqual({ name: 'preview' });
    expect(await second).toBe(await first);
    expect(code.current()).toBe(await first);
    await code.load();
    expect(loader).toHaveBeenCalledTimes(1);
  });

  it('forgets a failed load, so the next one tries again', async () => {
    const loader = vi
      .fn<() => Promise<string>>()
      .mockRejectedValueOnce(new Error('chunk missing'))
      .mockResolvedValueOnce('code');
    const code = deferredModule(loader);
    await expect(code.load()).rejects.toThrow('chunk missing');
    expect(code.current()).toBeUndefined();
    expect(await code.load()).toBe('code');
    expect(code.current()).toBe('code');
    expect(loader).toHaveBeenCalledTimes(2);
  });
});

describe('after the next paint', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('waits for an animation frame and the task after it', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const frames: (() => void)[] = [];
    vi.stubGlobal('requestAnimationFrame', (callback: () => void) => frames.push(callback));
    try {
      let done = false;
      void afterNextPaint().then(() => (done = true));
      await vi.advanceTimersByTimeAsync(10);
      expect(done).toBe(false); // no frame yet
      expect(frames).toHaveLength(1);
      frames[0]!();
      expect(done).toBe(false); // the frame is about to be drawn, not drawn
      await vi.advanceTimersByTimeAsync(0);
      expect(done).toBe(true);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('stops waiting after its limit when no frame is drawn (a hidden window)', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const frames = vi.fn();
    vi.stubGlobal('requestAnimationFrame', frames); // never calls back
    try {
      let done = false;
      void afterNextPaint(300).then(() => (done = true));
      await vi.advanceTimersByTimeAsync(299);
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(done).toBe(true);
      expect(frames).toHaveBeenCalledTimes(1);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('starts no step before the paint, then runs them in order, past a failing one', async () => {
    const painted = gate<void>();
    const events: string[] = [];
    const first = gate<void>();
    const run = loadAfterPaint(
      [
        () => {
          events.push('preview');
          return first.promise;
        },
        () => {
          events.push('dialogs');
          return Promise.reject(new Error('no chunk'));
        },
        async () => {
          events.push('copy');
        },
      ],
      () => painted.promise,
    );
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(events).toEqual([]);
    painted.resolve();
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(events).toEqual(['preview']); // the next waits for the first to land
    first.resolve();
    await run;
    expect(events).toEqual(['preview', 'dialogs', 'copy']);
  });
});
