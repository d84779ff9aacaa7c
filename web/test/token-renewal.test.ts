import { beforeEach, describe, expect, it, vi } from 'vitest';
import { LinkParseState } from '../service/linkParse';
import { TemplateList } from '../service/templates';
import { FakeHost, flush, jsonAnswer, type FakeAnswer, type FakeRequest } from './support/fakeHost';
import { openPage, signedInPage } from './support/page';

const USER = { id: 42, username: 'alice' };

/**
 * A service whose access token "old" has expired: every call with it is answered 401, and the
 * refresh hands out "fresh" (then "fresher", and so on, one per refresh request).
 */
function expiringService(
  fake: FakeHost,
  answer: (request: FakeRequest) => FakeAnswer = () => jsonAnswer({ success: true, data: USER }),
  refreshAnswered: Promise<void> = Promise.resolve(),
) {
  const issued = ['fresh', 'fresher', 'freshest'];
  fake.serve(async (request) => {
    if (request.path === '/v11/refresh-token') {
      await refreshAnswered;
      const token = issued.shift()!;
      return jsonAnswer({ data: { access_token: token, refresh_token: `r-${token}` } });
    }
    if (request.path === '/v11/log') return { body: '' };
    return request.header('authorization') === 'Bearer old' ? jsonAnswer({ success: false }, 401) : answer(request);
  });
}

const paths = (fake: FakeHost) => fake.requests.filter((r) => r.path !== '/v11/log').map((r) => `${r.path} ${r.header('authorization') ?? ''}`.trim());

describe('a renewed access token', () => {
  let fake: FakeHost;
  beforeEach(() => {
    fake = new FakeHost();
    fake.seedStore('auth.json', { token: 'old', refresh_token: 'r-1', device_id: 'desktop_d' });
  });

  it("becomes the window's token: the next call neither meets a 401 nor renews again", async () => {
    expiringService(fake, () => jsonAnswer({ success: true, data: { login_token: 'lt' } }));
    const { auth } = signedInPage(fake, 'old');
    auth.updateAuthUser(USER);
    expect(await auth.getLoginToken()).toBe('lt');
    expect(await auth.getLoginToken()).toBe('lt');
    expect(paths(fake)).toEqual([
      '/v11/get-login-token Bearer old',
      '/v11/refresh-token',
      '/v11/get-login-token Bearer fresh',
      '/v11/get-login-token Bearer fresh',
    ]);
    expect(auth.state.get()).toEqual({ token: 'fresh', isLoggedIn: true, isChecking: false, userInfo: USER });
    expect(fake.saved('auth.json')).toMatchObject({ token: 'fresh', refresh_token: 'r-fresh' });
  });

  it('renewed by the start-up check is the token the window starts with', async () => {
    expiringService(fake);
    const { auth } = openPage(fake);
    await auth.start();
    expect(auth.state.get()).toEqual({ token: 'fresh', isLoggedIn: true, isChecking: false, userInfo: USER });
  });

  it('renewed twice by overlapping calls ends at the pair stored last', async () => {
    expiringService(fake, () => jsonAnswer({ success: true, data: { login_token: 'lt' } }));
    const { auth } = signedInPage(fake, 'old');
    await Promise.all([auth.getLoginToken(), auth.getLoginToken()]);
    expect(fake.requestsTo('/v11/refresh-token')).toHaveLength(2);
    expect(auth.token).toBe('fresher');
    expect(auth.isCurrentSession('old')).toBe(true);
  });

  it('does not replace the token of a sign-in that came after the call', async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    expiringService(fake, () => jsonAnswer({ success: true, data: { login_token: 'lt' } }), held);
    const { auth } = signedInPage(fake, 'old');
    const call = auth.getLoginToken('old');
    await flush();
    auth.state.set({ token: 'bob', isLoggedIn: true, isChecking: false, userInfo: null });
    release();
    await call;
    expect(auth.token).toBe('bob');
    expect(auth.isCurrentSession('old')).toBe(false);
  });

  it('is the same sign-in for the template list: its answer lands and no second load starts', async () => {
    const LISTS = { userTemplates: [{ id: 1, title: '周报' }], officialTemplates: [] };
    expiringService(fake, () => jsonAnswer({ success: true, data: LISTS }));
    const { auth, client } = signedInPage(fake, 'old');
    const list = new TemplateList(client, auth);
    list.start(new EventTarget());
    await flush();
    expect(list.state.get()).toEqual({ ...LISTS, loading: false, error: null });
    expect(paths(fake)).toEqual(['/v11/get-word-templates Bearer old', '/v11/refresh-token', '/v11/get-word-templates Bearer fresh']);
  });

  it('is the same sign-in for a link parse: the running parse goes on', async () => {
    expiringService(fake, () => jsonAnswer({ success: true, data: { markdown: '# conv', platform: 'deepseek' } }));
    const { auth, client } = signedInPage(fake, 'old');
    const parse = new LinkParseState(client);
    const args = () => ({ link: 'https://chat.deepseek.com/share/1', isLink: true, token: auth.token, onUnauthorized: vi.fn() });
    parse.update(args());
    await flush();
    parse.update(args());
    await flush();
    expect(parse.state.get()).toMatchObject({ status: 'success', markdown: '# conv' });
    expect(fake.requestsTo('/v11/extract-url')).toHaveLength(2);
  });
});
