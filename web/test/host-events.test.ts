import { describe, expect, it, vi } from 'vitest';
import { onAutoParseLink, onConvertShortcut, onQuickOptionsChanged, onUpdateAvailable, onWindowMoved } from '../state/hostEvents';
import { FakeHost, flush } from './support/fakeHost';

describe('host events reach screens only with a sound payload', () => {
  it.each([
    ['convert-shortcut', onConvertShortcut, ['excel', 'Excel', 7, null, { format: 'pdf' }], [['excel']]],
    ['update-available', onUpdateAvailable, ['1.0.5', '', ' ', 105, null], [['1.0.5']]],
    // Without a boolean `enabled` the switch counts as off.
    [
      'quick-options-setting-changed',
      onQuickOptionsChanged,
      [{ enabled: true }, { enabled: 'yes' }, true, null],
      [[true], [false], [false], [false]],
    ],
    [
      'window-moved',
      onWindowMoved,
      [{ x: 10, y: -4 }, { x: '1', y: 2 }, { x: 1e999, y: 0 }, null, { x: 3, y: 4, extra: 1 }],
      [[{ x: 10, y: -4 }], [{ x: 3, y: 4 }]],
    ],
    ['auto-parse-link', onAutoParseLink, [null], [[]]],
  ] as const)('%s', async (event, subscribe, payloads, expected) => {
    const fake = new FakeHost();
    const host = fake.window('convert-panel');
    const handler = vi.fn();
    const stop = (subscribe as (h: typeof host, f: typeof handler) => () => void)(host, handler);
    await flush();
    for (const payload of payloads) fake.emitHostEvent(event, payload);
    await flush();
    expect(handler.mock.calls).toEqual(expected);
    stop();
  });
});
