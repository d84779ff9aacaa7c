import { act, cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TEMPLATES_UPDATED } from '../../service/templates';
import { FakeHost, flush, jsonAnswer } from '../support/fakeHost';
import { ORIGIN } from '../support/page';
import { openOverlay, pageServices, postFromFrame } from './support';

describe('template editor panel', () => {
  let fake: FakeHost;
  beforeEach(() => {
    fake = new FakeHost();
    fake.serve((request) =>
      request.path === '/v11/get-login-token'
        ? jsonAnswer({ success: true, data: { login_token: 'one-time' } })
        : jsonAnswer({ success: true, data: { userTemplates: [], officialTemplates: [] } }),
    );
  });
  afterEach(cleanup);

  function signedIn() {
    const services = pageServices(fake);
    services.auth.state.set({ token: 'tok', isLoggedIn: true, isChecking: false, userInfo: null });
    return services;
  }

  it('editing: its own header and close button, a status line until the page has loaded', async () => {
    const { controller } = openOverlay(signedIn(), 'templateEditor', 42);
    expect(screen.getByRole('dialog', { name: '编辑模板' })).toBeTruthy();
    expect(screen.getByRole('heading', { name: '编辑模板' })).toBeTruthy();
    expect(screen.getByRole('status').textContent).toBe('模板加载中...');
    const frame = (await screen.findByTitle('编辑模板')) as HTMLIFrameElement;
    expect(frame.getAttribute('src')).toBe(`${ORIGIN}/user/profile/set-word-template-simple?login_token=one-time&source=desktop&id=42`);
    expect(frame.className).not.toContain('is-loaded');
    fireEvent.load(frame);
    expect(screen.queryByRole('status')).toBeNull();
    expect(frame.className).toContain('is-loaded');

    expect(screen.getAllByRole('button', { name: '关闭' })).toHaveLength(1); // the shell's own is hidden
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(controller.state.get().key).toBeNull();
  });

  it('a new template opens without an id and says so', async () => {
    openOverlay(signedIn(), 'templateEditor', null);
    expect(screen.getByRole('heading', { name: '新建模板' })).toBeTruthy();
    expect(screen.getByRole('status').textContent).toBe('新建模板加载中...');
    const frame = await screen.findByTitle('新建模板');
    expect(new URL(frame.getAttribute('src')!).searchParams.has('id')).toBe(false);
  });

  it('a saved template reloads the lists of this page and closes the editor', async () => {
    const services = signedIn();
    const updated = vi.fn();
    window.addEventListener(TEMPLATES_UPDATED, updated);
    const stopList = services.templates!.start();
    await flush();
    const loadsBefore = fake.requestsTo('/v11/get-word-templates').length;
    const { controller } = openOverlay(services, 'templateEditor', 7);
    await screen.findByTitle('编辑模板');
    postFromFrame('https://evil.test', { type: 'template_saved_and_use' });
    expect(controller.state.get().key).toBe('templateEditor');
    postFromFrame(ORIGIN, { type: 'template_saved_and_use', id: 7 });
    expect(controller.state.get().key).toBeNull();
    expect(updated).toHaveBeenCalledTimes(1);
    await flush();
    expect(fake.requestsTo('/v11/get-word-templates').length).toBe(loadsBefore + 1);
    window.removeEventListener(TEMPLATES_UPDATED, updated);
    stopList();
  });

  it('without a one-time token: the expired text and no frame', async () => {
    fake.serve(() => jsonAnswer({ success: false, message: 'nope' }));
    openOverlay(signedIn(), 'templateEditor', 3);
    expect(await screen.findByText('登录状态已失效，请重新登录后再试。')).toBeTruthy();
    expect(document.querySelector('iframe')).toBeNull();
  });

  it('while the sign-in is checked it waits; signed out it gives way to the sign-in panel', async () => {
    const services = pageServices(fake);
    const { controller } = openOverlay(services, 'templateEditor', null);
    expect(screen.getByRole('status').textContent).toBe('正在检查登录状态...');
    act(() => services.auth.state.set({ token: '', isLoggedIn: false, isChecking: false, userInfo: null }));
    expect(controller.state.get().key).toBe('login');
    expect(await screen.findByRole('dialog', { name: 'Quorvix登录' })).toBeTruthy();
    expect(fake.requestsTo('/v11/get-login-token')).toHaveLength(0);
  });
});
