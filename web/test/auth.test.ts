import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SESSION_RECHECK_FIRST_MS } from '../service/auth';
import { FakeHost, flush, jsonAnswer } from './support/fakeHost';
import { openPage } from './support/page';

const USER = { id: 42, username: 'alice', phone: '138', avatar: 'https://a/p.png', extra: 1 };

describe('checkSession', () => {
  let fake: FakeHost;
  beforeEach(() => {
    fake = new FakeHost();
  });

  it.each([
    ['valid token with a user', () => jsonAnswer({ success: true, data: USER }), true, { id: 42, username: 'alice', phone: '138', avatar: 'https://a/p.png' }],
    ['200 with a body that is not JSON', () => ({ body: 'ok' }), true, null],
    ['200 with success false and no data', () => jsonAnswer({ success: false }), true, null],
    ['401 that cannot be renewed', () => jsonAnswer({}, 401), false, null],
    // No verdict on the token: the user stays signed in (and the check is tried again).
    ['server error', () => jsonAnswer({}, 500), true, null],
    ['a gateway without the service', () => ({ status: 502, body: '<html>bad gateway</html>' }), true, null],
    ['no network', () => { throw new Error('down'); }, true, null],
    ['the time limit', () => { throw new Error('request timed out'); }, true, null],
  ])('%s', async (_name, respond, loggedIn, userInfo) => {
    fake.seedStore('auth.json', { token: 't1', refresh_token: '', device_id: 'desktop_d' });
    fake.serve(respond);
    const { auth, client } = openPage(fake);
    await auth.start();
    expect(auth.state.get()).toEqual({ token: loggedIn ? 't1' : '', isLoggedIn: loggedIn, isChecking: false, userInfo });
    expect(fake.saved('auth.json')).toEqual(
      loggedIn ? { token: 't1', refresh_token: '', device_id: 'desktop_d' } : { device_id: 'desktop_d' },
    );
    expect(client.usage.userId).toBe(userInfo ? 42 : 0);
    expect(fake.requestsTo('/v11/get-user-info')[0].timeoutMs).toBeGreaterThan(0);
    auth.dispose();
  });

  it('without a stored token ends signed out without a request', async () => {
    const { auth } = openPage(fake);
    await auth.start();
    expect(auth.state.get()).toMatchObject({ isLoggedIn: false, isChecking: false });
    expect(fake.requests).toHaveLength(0);
  });

  it('runs once when called while a check is running', async () => {
    fake.seedStore('auth.json', { token: 't1' });
    fake.serve(() => jsonAnswer({ success: true, data: USER }));
    const { auth } = openPage(fake);
    await Promise.all([auth.checkSession(), auth.checkSession(), auth.start()]);
    await auth.checkSession();
    expect(fake.requestsTo('/v11/get-user-info')).toHaveLength(1);
  });
});

describe('a start-up check without the service', () => {
  let fake: FakeHost;
  let answer: () => ReturnType<typeof jsonAnswer>;
  beforeEach(() => {
    vi.useFakeTimers();
    fake = new FakeHost();
    fake.seedStore('auth.json', { token: 't1', refresh_token: 'r1', device_id: 'desktop_d' });
    answer = () => {
      throw new Error('network unreachable');
    };
    fake.serve((request) => (request.path === '/v11/log' ? { body: '' } : answer()));
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  async function waitRecheck(delay: number) {
    await vi.advanceTimersByTimeAsync(delay);
    await flush();
  }

  it('keeps the stored pair through a failed renewal and asks again until the service answers', async () => {
    // The stored access token has expired and the renewal meets a server that is down for maintenance.
    answer = () => jsonAnswer({}, 503);
    fake.serve((request) => (request.path === '/v11/get-user-info' ? jsonAnswer({}, 401) : answer()));
    const { auth } = openPage(fake);
    await auth.start();
    expect(auth.state.get()).toEqual({ token: 't1', isLoggedIn: true, isChecking: false, userInfo: null });
    expect(fake.saved('auth.json')).toMatchObject({ token: 't1', refresh_token: 'r1' });
    expect(fake.requestsTo('/v11/refresh-token')).toHaveLength(1);

    // Back again: the renewal goes through and the user is fetched with the new token.
    fake.serve((request) => {
      if (request.path === '/v11/refresh-token') return jsonAnswer({ data: { access_token: 't2', refresh_token: 'r2' } });
      if (request.path === '/v11/get-user-info')
        return request.header('authorization') === 'Bearer t2' ? jsonAnswer({ data: USER }) : jsonAnswer({}, 401);
      return { body: '' };
    });
    await waitRecheck(SESSION_RECHECK_FIRST_MS);
    expect(auth.state.get()).toMatchObject({ token: 't2', isLoggedIn: true, userInfo: { username: 'alice' } });
    expect(fake.saved('auth.json')).toMatchObject({ token: 't2', refresh_token: 'r2' });
    auth.dispose();
  });

  it('asks again with growing waits, and the service refusing the token then signs out', async () => {
    const { auth } = openPage(fake);
    await auth.start();
    expect(auth.state.get().isLoggedIn).toBe(true);
    await waitRecheck(SESSION_RECHECK_FIRST_MS);
    expect(fake.requestsTo('/v11/get-user-info')).toHaveLength(2);
    // The second wait is longer than the first.
    await waitRecheck(SESSION_RECHECK_FIRST_MS);
    expect(fake.requestsTo('/v11/get-user-info')).toHaveLength(2);
    await waitRecheck(SESSION_RECHECK_FIRST_MS);
    expect(fake.requestsTo('/v11/get-user-info')).toHaveLength(3);

    answer = () => jsonAnswer({ success: false, message: 'refresh token revoked' }, 401);
    await waitRecheck(4 * SESSION_RECHECK_FIRST_MS);
    expect(auth.state.get()).toEqual({ token: '', isLoggedIn: false, isChecking: false, userInfo: null });
    expect(fake.saved('auth.json')).toEqual({ device_id: 'desktop_d' });
    const asked = fake.requests.length;
    await waitRecheck(10 * SESSION_RECHECK_FIRST_MS);
    expect(fake.requests.length).toBe(asked);
    auth.dispose();
  });

  it('stops asking once the user signs out meanwhile', async () => {
    const { auth } = openPage(fake);
    await auth.start();
    await auth.clearAuth();
    await waitRecheck(10 * SESSION_RECHECK_FIRST_MS);
    expect(fake.requestsTo('/v11/get-user-info')).toHaveLength(1);
    auth.dispose();
  });
});

describe('sign-in and sign-out across windows', () => {
  let fake: FakeHost;
  beforeEach(() => {
    fake = new FakeHost();
    fake.serve((request) =>
      request.path === '/v11/get-user-info'
        ? jsonAnswer({ success: true, data: { ...USER, username: request.header('authorization') } })
        : jsonAnswer({}),
    );
  });

  async function twoWindows() {
    const panel = openPage(fake, 'convert-panel');
    const float = openPage(fake, 'float-notify');
    await Promise.all([panel.auth.start(), float.auth.start()]);
    await flush();
    return { panel, float };
  }

  it('handleLoginSuccess stores the pair, signs in both windows and fetches the user in each', async () => {
    const { panel, float } = await twoWindows();
    await panel.auth.handleLoginSuccess('new', 'r-new');
    await flush();
    expect(fake.saved('auth.json')).toMatchObject({ token: 'new', refresh_token: 'r-new' });
    for (const page of [panel, float]) {
      expect(page.auth.state.get()).toMatchObject({ token: 'new', isLoggedIn: true, isChecking: false });
      expect(page.auth.state.get().userInfo?.username).toBe('Bearer new');
    }
    expect(fake.usageEvents().map((e) => e.event)).toEqual(['desktop_login']);
    // The sender's own "auth-changed" is ignored: one user fetch per window, no more.
    expect(fake.requestsTo('/v11/get-user-info').map((r) => r.window).sort()).toEqual(['convert-panel', 'float-notify']);
  });

  it('clearAuth signs every window out, keeps device_id and resets the usage user id', async () => {
    fake.seedStore('auth.json', { token: 'old', refresh_token: 'r', device_id: 'desktop_keep' });
    const { panel, float } = await twoWindows();
    expect(panel.client.usage.userId).toBe(42);
    await float.auth.clearAuth();
    await flush();
    expect(fake.saved('auth.json')).toEqual({ device_id: 'desktop_keep' });
    expect(panel.auth.state.get()).toEqual({ token: '', isLoggedIn: false, isChecking: false, userInfo: null });
    expect(float.client.usage.userId).toBe(0);
    const requestsBefore = fake.requests.length;
    await flush();
    expect(fake.requests.length).toBe(requestsBefore);
  });

  it('a window that receives its own sign-in changes nothing and sends no request', async () => {
    const { panel } = await twoWindows();
    await panel.auth.handleLoginSuccess('new', 'r');
    await flush();
    const before = panel.auth.state.get();
    const requests = fake.requests.length;
    fake.emitHostEvent('auth-changed', { token: 'new' });
    await flush();
    expect(panel.auth.state.get()).toBe(before);
    expect(fake.requests.length).toBe(requests);
  });

  it.each([
    ['a number payload', 7],
    ['a token that is no text', { token: 5 }],
    ['a list', ['x']],
  ])('ignores an "auth-changed" with %s', async (_name, payload) => {
    fake.seedStore('auth.json', { token: 'old' });
    const { panel } = await twoWindows();
    const before = panel.auth.state.get();
    fake.emitHostEvent('auth-changed', payload);
    await flush();
    expect(panel.auth.state.get()).toBe(before);
  });

  it('another account in another window replaces the user and fetches it again', async () => {
    fake.seedStore('auth.json', { token: 'old' });
    const { panel } = await twoWindows();
    fake.emitHostEvent('auth-changed', { token: 'other' });
    await flush();
    expect(panel.auth.state.get()).toMatchObject({ token: 'other', isLoggedIn: true });
    expect(panel.auth.state.get().userInfo?.username).toBe('Bearer other');
  });

  it('updateAuthUser merges into the user while signed in and does nothing signed out', async () => {
    const { panel } = await twoWindows();
    panel.auth.updateAuthUser({ username: 'x' });
    expect(panel.auth.state.get().userInfo).toBeNull();
    await panel.auth.handleLoginSuccess('new', '');
    await flush();
    panel.auth.updateAuthUser({ avatar: 'https://a/b.png' });
    expect(panel.auth.state.get().userInfo).toMatchObject({ username: 'Bearer new', avatar: 'https://a/b.png', id: 42 });
  });

  it('updateAuthUser keeps the members a record lacks', async () => {
    const { panel } = await twoWindows();
    await panel.auth.handleLoginSuccess('new', '');
    await flush();
    // An account record without a phone or a picture, handed over member by member.
    const record: { id?: number; username?: string; phone?: string; avatar?: string } = { id: 42, username: 'bob' };
    panel.auth.updateAuthUser({ id: record.id, username: record.username, phone: record.phone, avatar: record.avatar });
    expect(panel.auth.state.get().userInfo).toEqual({ id: 42, username: 'bob', phone: '138', avatar: 'https://a/p.png' });
  });
});

describe('getLoginToken', () => {
  it.each([
    [jsonAnswer({ success: true, data: { login_token: 'lt' } }), 'lt'],
    [jsonAnswer({ success: false, data: { login_token: 'lt' } }), null],
    [jsonAnswer({ success: true, data: { login_token: '' } }), null],
    [jsonAnswer({ success: true, data: { login_token: 'lt' } }, 500), null],
    [{ body: 'not json' }, null],
  ])('answer %# gives %s', async (answer, expected) => {
    const fake = new FakeHost();
    fake.serve(() => answer);
    const { auth } = openPage(fake);
    expect(await auth.getLoginToken('tok')).toBe(expected);
    expect(fake.requests[0].json()).toEqual({ source: 'desktop' });
  });
});
