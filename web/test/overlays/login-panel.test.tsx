import { act, cleanup, screen, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, flush, jsonAnswer } from '../support/fakeHost';
import { ORIGIN } from '../support/page';
import { openOverlay, pageServices, postFromFrame } from './support';

describe('sign-in panel', () => {
  let fake: FakeHost;
  beforeEach(() => {
    fake = new FakeHost();
    fake.seedStore('auth.json', { device_id: 'desktop_fixed' });
    fake.serve((request) =>
      request.path === '/v11/get-user-info' ? jsonAnswer({ success: true, data: { id: 3, username: 'amy' } }) : jsonAnswer({ success: true }),
    );
  });
  afterEach(cleanup);

  async function openLogin() {
    const services = pageServices(fake);
    services.auth.state.set({ token: '', isLoggedIn: false, isChecking: false, userInfo: null });
    const opened = openOverlay(services, 'login');
    return { services, ...opened };
  }

  it('shows the loading line, then the embedded page without the shell close button', async () => {
    const { controller } = await openLogin();
    expect(screen.getByRole('status').textContent).toBe('登录页加载中...');
    const frame = (await screen.findByTitle('Quorvix登录')) as HTMLIFrameElement;
    expect(frame.getAttribute('src')).toBe(`${ORIGIN}/user/index/login-panel-simple?embed=1&source=desktop&device_id=desktop_fixed`);
    expect(frame.style.height).toBe('420px');
    expect(screen.queryByRole('button', { name: '关闭' })).toBeNull();
    expect(controller.state.get().key).toBe('login');
  });

  it('sizes the frame from the page, reading only the service origin', async () => {
    await openLogin();
    const frame = (await screen.findByTitle('Quorvix登录')) as HTMLIFrameElement;
    postFromFrame(ORIGIN, { type: 'login_content_height', height: 900 });
    expect(frame.style.height).toBe('560px');
    postFromFrame('https://evil.test', { type: 'login_content_height', height: 480 });
    postFromFrame(ORIGIN, { type: 'login_content_height', height: 0 });
    expect(frame.style.height).toBe('560px');
    postFromFrame(ORIGIN, { type: 'login_content_height', height: 300 });
    expect(frame.style.height).toBe('420px');
  });

  it('a token on the message itself signs in in every window and closes the panel', async () => {
    const { services, controller } = await openLogin();
    await screen.findByTitle('Quorvix登录');
    postFromFrame('https://evil.test', { type: 'login_success', access_token: 'stolen' });
    await flush();
    expect(services.auth.state.get().isLoggedIn).toBe(false);

    postFromFrame(ORIGIN, { type: 'quorv-login-success', access_token: 'acc', refresh_token: 'ref' });
    await waitFor(() => expect(controller.state.get().key).toBeNull());
    expect(services.auth.state.get()).toMatchObject({ token: 'acc', isLoggedIn: true });
    expect(fake.saved('auth.json')).toMatchObject({ token: 'acc', refresh_token: 'ref' });
  });

  it('stops listening once closed: a later message of the page changes nothing', async () => {
    const added = vi.spyOn(window, 'addEventListener');
    const removed = vi.spyOn(window, 'removeEventListener');
    const { services, controller } = await openLogin();
    await screen.findByTitle('Quorvix登录');
    const listeners = added.mock.calls.filter(([type]) => type === 'message').map(([, listener]) => listener);
    expect(listeners).toHaveLength(1);
    postFromFrame(ORIGIN, { type: 'login_close' });
    expect(controller.state.get().key).toBeNull();
    const removedListeners = removed.mock.calls.filter(([type]) => type === 'message').map(([, listener]) => listener);
    expect(removedListeners).toContain(listeners[0]);

    const signIn = vi.spyOn(services.auth, 'handleLoginSuccess');
    act(() => controller.open('settings'));
    postFromFrame(ORIGIN, { type: 'login_success', data: { access_token: 'late' } });
    postFromFrame(ORIGIN, { type: 'login-modal-closed' });
    await flush();
    expect(signIn).not.toHaveBeenCalled();
    expect(controller.state.get().key).toBe('settings');
  });
});
