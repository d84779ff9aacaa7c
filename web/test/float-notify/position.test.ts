import { describe, expect, it } from 'vitest';
import { POSITION_KEY, readStoredPosition, writeStoredPosition } from '../../pages/float-notify/storedPosition';
import { ANSWER, flush, memoryStorage, setupFloat } from './support';

describe('stored position', () => {
  it.each([
    ['absent', undefined, null],
    ['the text "null"', 'null', null],
    ['not JSON', '{x:1', null],
    ['a numeric text', '{"x":"10","y":5}', null],
    ['an infinite member', '{"x":1e999,"y":0}', null],
    ['a missing member', '{"x":10}', null],
    ['an array', '[10,20]', null],
    ['a plain number', '12', null],
    ['two numbers and extras', '{"x":-1280,"y":20.5,"monitor":"DISPLAY2"}', { x: -1280, y: 20.5 }],
  ])('%s → %j', (_name, text, expected) => {
    const storage = memoryStorage(text === undefined ? {} : { [POSITION_KEY]: text });
    expect(readStoredPosition(storage)).toEqual(expected);
  });

  it('a storage that refuses to read or write loses the value quietly', () => {
    const broken = {
      getItem: () => {
        throw new Error('SecurityError');
      },
      setItem: () => {
        throw new Error('QuotaExceededError');
      },
    };
    expect(readStoredPosition(broken)).toBeNull();
    expect(() => writeStoredPosition(broken, { x: 1, y: 2 })).not.toThrow();
    expect(readStoredPosition(null)).toBeNull();
  });

  it('writes only finite positions, as JSON with x and y', () => {
    const storage = memoryStorage();
    writeStoredPosition(storage, { x: Infinity, y: 1 });
    writeStoredPosition(storage, { x: '3', y: 1 });
    expect(storage.items.size).toBe(0);
    writeStoredPosition(storage, { x: 3, y: 4, extra: true });
    expect(storage.items.get(POSITION_KEY)).toBe('{"x":3,"y":4}');
  });
});

describe('float notification: its place on the screen', () => {
  it('restores a stored position (the host clamps it), keeps the real one and preserves it when resizing', async () => {
    const t = await setupFloat({ stored: { [POSITION_KEY]: '{"x":5000,"y":-40}' } });
    expect(t.startCalls.filter((c) => c.cmd === 'restore_float_notify_position').map((c) => c.args)).toEqual([{ x: 5000, y: -40 }]);
    // Work area 1920 × 1040, margin 16: the window lands at the right edge, 16 px from the top.
    expect(JSON.parse(t.storage.items.get(POSITION_KEY)!)).toEqual({ x: 1920 - 360 - 16, y: 16 });
    await t.detect(ANSWER);
    expect(t.expandCalls()).toEqual([{ expanded: false, preservePosition: true }]);
  });

  it.each(['null', '{"x":"10","y":5}', '{"x":1e999,"y":0}'])('ignores the stored value %s and uses the corner', async (text) => {
    const t = await setupFloat({ stored: { [POSITION_KEY]: text } });
    expect(t.startCalls.filter((c) => c.cmd === 'restore_float_notify_position')).toHaveLength(0);
    await t.detect(ANSWER);
    expect(t.expandCalls()).toEqual([{ expanded: false, preservePosition: false }]);
    expect(t.storage.items.get(POSITION_KEY)).toBe(text);
  });

  it('keeps the host\'s own placements to itself, and every move once the user has placed the window', async () => {
    const t = await setupFloat();
    await t.detect(ANSWER);
    t.fake.emitTo('float-notify', 'window-moved', { x: 1544, y: 948 });
    await flush();
    expect(t.storage.items.has(POSITION_KEY)).toBe(false);

    // The user drags: the host moves the window while the drag runs and reports each move.
    t.fake.command('window.start_dragging', () => {
      t.win.x = 800;
      t.win.y = 2000;
      t.fake.emitTo('float-notify', 'window-moved', { x: 800, y: 2000 });
      return null;
    });
    t.model.pointerEnter();
    await t.model.startDrag();
    await flush();
    expect(t.fake.callsOf('restore_float_notify_position').map((c) => c.args)).toEqual([{ x: 800, y: 2000 }]);
    // Dropped below the work area: pulled back inside, and that is what is kept.
    expect(JSON.parse(t.storage.items.get(POSITION_KEY)!)).toEqual({ x: 800, y: 1040 - 76 - 16 });
    expect(t.view()).toMatchObject({ dragging: false, hovered: false, positionCustomised: true });

    t.fake.emitTo('float-notify', 'window-moved', { x: 300, y: 400 });
    await flush();
    expect(JSON.parse(t.storage.items.get(POSITION_KEY)!)).toEqual({ x: 300, y: 400 });
    t.model.toggleExpanded();
    await flush();
    expect(t.expandCalls().at(-1)).toEqual({ expanded: true, preservePosition: true });
  });

  it('a drag the host cannot start still ends cleanly', async () => {
    const t = await setupFloat();
    await t.detect(ANSWER);
    t.fake.command('window.start_dragging', () => {
      throw 'no pointer device';
    });
    t.fake.command('window.outer_position', () => {
      throw 'window gone';
    });
    await t.model.startDrag();
    expect(t.view()).toMatchObject({ dragging: false, hovered: false, positionCustomised: true, visible: true });
    expect(t.storage.items.has(POSITION_KEY)).toBe(false);
  });
});
