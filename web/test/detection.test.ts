import { describe, expect, it, vi } from 'vitest';
import { DetectionState } from '../state/detection';
import { PlatformTable } from '../service/sharePlatforms';
import { FakeHost, flush } from './support/fakeHost';

const ANSWER = '# 标题\n\n- 要点一\n- 要点二';
const LINK = 'https://chat.deepseek.com/share/xyz';

function page(fake: FakeHost, report = vi.fn()) {
  const detection = new DetectionState({ host: fake.window('w'), platforms: new PlatformTable(), reportDetection: report });
  return { detection, report };
}

describe('DetectionState', () => {
  it('takes the stored detection at start as not live, then events as live', async () => {
    const fake = new FakeHost();
    fake.command('get_latest_clipboard', () => ({ content: ANSWER, kind: 'markdown' }));
    const { detection, report } = page(fake);
    await detection.start();
    expect(detection.state.get()).toEqual({ content: ANSWER, kind: 'markdown', hasNew: true, isLive: false, isReady: true });
    expect(report).not.toHaveBeenCalled();

    fake.emitHostEvent('clipboard-detected', { content: `看这个 ${LINK}。`, kind: 'link' });
    await flush();
    expect(detection.state.get()).toMatchObject({ content: LINK, kind: 'link', isLive: true });
    expect(report).toHaveBeenCalledWith('link');
  });

  it.each([
    ['an older answer', { content: ANSWER, kind: 'markdown' }],
    ['the same link', { content: LINK, kind: 'link' }],
  ])('a live link wins over a start-up query that answers later with %s', async (_name, stored) => {
    const fake = new FakeHost();
    let answer: (value: unknown) => void = () => undefined;
    fake.command('get_latest_clipboard', () => new Promise((resolve) => (answer = resolve)));
    const { detection, report } = page(fake);
    const started = detection.start();
    await flush();
    fake.emitHostEvent('clipboard-detected', { content: LINK, kind: 'link' });
    await flush();
    answer(stored);
    await started;
    expect(detection.state.get()).toEqual({ content: LINK, kind: 'link', hasNew: true, isLive: true, isReady: true });
    expect(report).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a Markdown text the page form refuses', { content: '||\n|a|', kind: 'markdown' }],
    ['a single hint', { content: '# only a heading', kind: 'markdown' }],
    ['a link of a platform the table lacks', { content: 'https://unknown.ai/share/1', kind: 'link' }],
    ['a link inside another address', { content: 'https://x.test/?u=https://chat.deepseek.com/share/1', kind: 'link' }],
    ['a payload without content', { kind: 'markdown' }],
    ['a text payload', 'hello'],
    ['null', null],
  ])('ignores %s', async (_name, payload) => {
    const fake = new FakeHost();
    const { detection, report } = page(fake);
    await detection.start();
    const before = detection.state.get();
    fake.emitHostEvent('clipboard-detected', payload);
    await flush();
    expect(detection.state.get()).toBe(before);
    expect(report).not.toHaveBeenCalled();
  });

  it('raises hasNew again for the same text; clear forgets, ready stays', async () => {
    const fake = new FakeHost();
    const { detection } = page(fake);
    await detection.start();
    fake.emitHostEvent('clipboard-detected', { content: ANSWER, kind: 'markdown' });
    await flush();
    detection.clearNew();
    expect(detection.state.get().hasNew).toBe(false);
    fake.emitHostEvent('clipboard-detected', { content: ANSWER, kind: 'markdown' });
    await flush();
    expect(detection.state.get().hasNew).toBe(true);
    detection.clear();
    expect(detection.state.get()).toEqual({ content: '', kind: null, hasNew: false, isLive: false, isReady: true });
  });

  it('a failed start-up query leaves the state empty but ready; after dispose nothing changes', async () => {
    const fake = new FakeHost();
    fake.command('get_latest_clipboard', () => {
      throw 'boom';
    });
    const { detection } = page(fake);
    await detection.start();
    expect(detection.state.get()).toMatchObject({ kind: null, isReady: true });
    detection.dispose();
    await flush();
    expect(fake.isListening('w', 'clipboard-detected')).toBe(false);
  });
});
