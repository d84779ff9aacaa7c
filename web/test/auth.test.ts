import { beforeEach, describe, expect, it } from 'vitest';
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
    ['server error', () => jsonAnswer({}, 500), false, null],
    ['no network', () => { throw new Error('down'); }, false, null],
  ])('%s', async (_name, respond, loggedIn, userInfo) => {
    fake.seedStore('auth.json', { token: 't1', refresh_token: '', device_id: 'desktop_d' });
    fake.serve(respond);
    const { auth, client } = openPage(fake);
    await auth.start();
    expect(auth.state.get()).toEqual({ token: loggedIn ? 't1' : '', isLoggedIn: loggedIn, isChecking: false, userInfo });
    if (!loggedIn) expect(fake.saved('auth.json')).toEqual({ device_id: 'desktop_d' });
    expect(client.usage.userId).toBe(userInfo ? 42 : 0);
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
