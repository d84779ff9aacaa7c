import { beforeEach, describe, expect, it, vi } from 'vitest';
import { LinkParseState } from '../service/linkParse';
import { FakeHost, flush, jsonAnswer, type FakeAnswer, type FakeRequest } from './support/fakeHost';
import { openPage } from './support/page';

const LINK = 'https://chat.deepseek.com/share/1';
const RESULT = { markdown: '# conv', platform: 'deepseek', segments: [{ type: 'user', content: 'q' }, { content: 'a' }, 5] };

function serveParse(answer: (request: FakeRequest) => FakeAnswer | Promise<FakeAnswer>) {
  return (request: FakeRequest) => (request.path === '/v11/log' ? { body: '' } : answer(request));
}

describe('LinkParseState', () => {
  let fake: FakeHost;
  beforeEach(() => {
    fake = new FakeHost();
  });

  function parser() {
    const { client } = openPage(fake);
    return new LinkParseState(client);
  }
  const args = (extra: Partial<Parameters<LinkParseState['update']>[0]> = {}) => ({
    link: LINK,
    isLink: true,
    token: '',
    onUnauthorized: vi.fn(),
    ...extra,
  });

  it.each([
    ['success', () => jsonAnswer({ success: true, data: RESULT }), { status: 'success', markdown: '# conv', platform: 'deepseek', segments: [{ type: 'user', content: 'q' }, { type: 'assistant', content: 'a' }], error: null }, [{ ok: true, platform: 'deepseek' }]],
    ['refused with a message', () => jsonAnswer({ success: false, message: '链接已失效' }), { status: 'error', error: '链接已失效' }, [{ ok: false }]],
    ['success with an empty markdown', () => jsonAnswer({ success: true, data: { markdown: '', platform: 'x' } }), { status: 'error', error: '解析失败，请稍后重试' }, [{ ok: false }]],
    ['platform not a text', () => jsonAnswer({ success: true, data: { markdown: 'm', platform: 3 } }), { status: 'error', error: '解析失败，请稍后重试' }, [{ ok: false }]],
    ['error status', () => jsonAnswer({ success: true, data: RESULT }, 502), { status: 'error', error: '解析失败，请稍后重试' }, [{ ok: false }]],
    ['body not JSON', () => ({ body: '<html>' }), { status: 'error', error: '解析失败，请稍后重试' }, []],
    ['no answer', () => { throw new Error('offline'); }, { status: 'error', error: '解析失败，请稍后重试' }, []],
  ])('%s', async (_name, answer, expected, events) => {
    fake.serve(serveParse(answer));
    const state = parser();
    state.update(args());
    expect(state.state.get().status).toBe('loading');
    await flush();
    expect(state.state.get()).toMatchObject(expected);
    const sent = fake.usageEvents().map((e) => ({ ok: e.properties.ok, ...(e.properties.platform ? { platform: e.properties.platform } : {}) }));
    expect(sent).toEqual(events);
    expect(fake.requestsTo('/v11/extract-url')[0].json()).toEqual({ url: LINK });
  });

  it('abandons a parse whose link changed: its late answer changes nothing and reports nothing', async () => {
    const gates: Record<string, (answer: FakeAnswer) => void> = {};
    fake.serve(serveParse((request) => new Promise<FakeAnswer>((resolve) => (gates[request.json().url] = resolve))));
    const state = parser();
    state.update(args({ link: 'https://www.kimi.com/share/old' }));
    await flush();
    state.update(args({ link: LINK }));
    await flush();
    gates[LINK](jsonAnswer({ success: true, data: { markdown: 'new', platform: 'deepseek' } }));
    await flush();
    gates['https://www.kimi.com/share/old'](jsonAnswer({ success: true, data: { markdown: 'old', platform: 'kimi' } }));
    await flush();
    expect(state.state.get()).toMatchObject({ status: 'success', markdown: 'new' });
    expect(fake.usageEvents().map((e) => e.properties.platform)).toEqual(['deepseek']);
  });

  it('parses again when the token changes, and not when nothing changed', async () => {
    fake.serve(serveParse(() => jsonAnswer({ success: true, data: RESULT })));
    const state = parser();
    state.update(args());
    await flush();
    state.update(args());
    await flush();
    state.update(args({ token: 'signed-in' }));
    await flush();
    const parses = fake.requestsTo('/v11/extract-url');
    expect(parses).toHaveLength(2);
    expect(parses[0].header('authorization')).toBeNull();
    expect(parses[1].header('authorization')).toBe('Bearer signed-in');
  });

  it.each([
    ['not a link', { isLink: false }],
    ['empty link', { link: '' }],
    ['inactive', { active: false }],
  ])('goes idle when %s, abandoning the running parse', async (_name, change) => {
    let release!: (answer: FakeAnswer) => void;
    fake.serve(serveParse(() => new Promise<FakeAnswer>((resolve) => (release = resolve))));
    const state = parser();
    state.update(args());
    await flush();
    state.update(args(change));
    release(jsonAnswer({ success: true, data: RESULT }));
    await flush();
    expect(state.state.get()).toEqual({ status: 'idle', markdown: '', platform: '', segments: [], error: null });
    expect(fake.usageEvents()).toEqual([]);
  });
});

describe('useLinkParse', () => {
  it('follows the screen: a new link replaces the parse, unmounting abandons it', async () => {
    const { render, cleanup } = await import('@testing-library/preact');
    const { h } = await import('preact');
    const { useLinkParse } = await import('../service/useLinkParse');
    const fake = new FakeHost();
    const gates: ((answer: FakeAnswer) => void)[] = [];
    fake.serve(serveParse(() => new Promise<FakeAnswer>((resolve) => gates.push(resolve))));
    const { client } = openPage(fake);
    const seen: string[] = [];
    const onUnauthorized = () => undefined;
    function Screen({ link }: { link: string }) {
      const value = useLinkParse(client, { link, isLink: true, token: '', onUnauthorized });
      seen.push(`${value.status}:${value.markdown}`);
      return null;
    }
    const view = render(h(Screen, { link: LINK }));
    await flush();
    view.rerender(h(Screen, { link: LINK }));
    await flush();
    expect(gates).toHaveLength(1); // the same arguments start no second parse
    gates[0](jsonAnswer({ success: true, data: { markdown: 'first', platform: 'deepseek' } }));
    await flush();
    expect(seen.at(-1)).toBe('success:first');
    view.rerender(h(Screen, { link: 'https://www.kimi.com/share/2' }));
    await flush();
    expect(seen.at(-1)).toBe('loading:');
    view.unmount();
    gates[1](jsonAnswer({ success: true, data: { markdown: 'late', platform: 'kimi' } }));
    await flush();
    expect(fake.usageEvents().map((e) => e.properties.platform)).toEqual(['deepseek']);
    cleanup();
  });
});
