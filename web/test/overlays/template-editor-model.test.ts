import { describe, expect, it, vi } from 'vitest';
import type { AuthValue } from '../../service/auth';
import { createStore } from '../../state/store';
import {
  editorStatusText,
  templateEditorUrl,
  TemplateEditorModel,
  templateIdOf,
} from '../../pages/overlays/templateEditor/templateEditorModel';

const SERVICE = 'http://127.0.0.1:43117';
const CHECKING: AuthValue = { token: '', isLoggedIn: false, isChecking: true, userInfo: null };
const SIGNED_OUT: AuthValue = { token: '', isLoggedIn: false, isChecking: false, userInfo: null };
const signedIn = (token: string): AuthValue => ({ token, isLoggedIn: true, isChecking: false, userInfo: null });

function editor(
  initial: AuthValue,
  templateId: number | string | null = null,
  loginTokens: (string | null)[] = ['once'],
  getLoginToken = vi.fn(async (): Promise<string | null> => loginTokens.shift() ?? null),
) {
  const auth = createStore(initial);
  const deps = {
    serviceOrigin: SERVICE,
    templateId,
    auth,
    getLoginToken,
    openLogin: vi.fn(),
    announceTemplatesUpdated: vi.fn(),
    close: vi.fn(),
  };
  const model = new TemplateEditorModel(deps);
  model.start();
  return { model, ...deps };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('template editor', () => {
  it.each([
    [7, 7],
    ['12', '12'],
    [null, null],
    ['', null],
    [Number.NaN, null],
    [{ id: 1 }, null],
  ])('opened with %j edits template %j', (data, id) => {
    expect(templateIdOf(data)).toBe(id);
  });

  it('builds the address with the one-time token, and "id" only when editing', () => {
    const edit = new URL(templateEditorUrl(SERVICE, 't&1', 42));
    expect(edit.pathname).toBe('/user/profile/set-word-template-simple');
    expect(Object.fromEntries(edit.searchParams)).toEqual({ login_token: 't&1', source: 'desktop', id: '42' });
    expect(new URL(templateEditorUrl(SERVICE, 't', null)).searchParams.has('id')).toBe(false);
  });

  it('waits for the sign-in check, then opens the editor page; its status line goes once it has loaded', async () => {
    const { model, auth, getLoginToken } = editor(CHECKING, 42);
    expect(editorStatusText(model.state.get(), 42)).toBe('正在检查登录状态...');
    expect(getLoginToken).not.toHaveBeenCalled();

    auth.set(signedIn('tok'));
    expect(editorStatusText(model.state.get(), 42)).toBe('模板加载中...');
    await settle();
    const view = model.state.get();
    expect(view).toEqual({ phase: 'frame', url: `${SERVICE}/user/profile/set-word-template-simple?login_token=once&source=desktop&id=42`, loaded: false });
    expect(editorStatusText(view, 42)).toBe('模板加载中...');
    model.frameLoaded();
    expect(editorStatusText(model.state.get(), 42)).toBeNull();
  });

  it('a new template loads with its own text', async () => {
    const { model } = editor(signedIn('tok'));
    expect(editorStatusText(model.state.get(), null)).toBe('新建模板加载中...');
    await settle();
    expect(editorStatusText(model.state.get(), null)).toBe('新建模板加载中...');
  });

  it('without a one-time token it says the sign-in has expired and shows no frame', async () => {
    const { model } = editor(signedIn('tok'), 1, [null]);
    await settle();
    expect(model.state.get()).toEqual({ phase: 'expired' });
    expect(editorStatusText(model.state.get(), 1)).toBe('登录状态已失效，请重新登录后再试。');
  });

  it('signed out: hands over to the sign-in panel and asks for no token', async () => {
    const { openLogin, getLoginToken, auth } = editor(CHECKING);
    auth.set(SIGNED_OUT);
    await settle();
    expect(openLogin).toHaveBeenCalledTimes(1);
    expect(getLoginToken).not.toHaveBeenCalled();
    auth.set(signedIn('later')); // the editor is gone; its model must not wake up
    expect(getLoginToken).not.toHaveBeenCalled();
  });

  it('a fetched user record does not reopen the page; a new sign-in does, and an older token answer is dropped', async () => {
    let answer!: (token: string | null) => void;
    const tokens = vi
      .fn<() => Promise<string | null>>()
      .mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)))
      .mockImplementation(async () => 'for-b');
    const { model, auth, getLoginToken } = editor(signedIn('a'), null, [], tokens);
    auth.set({ ...signedIn('b') }); // another account signs in before the first answer
    await settle();
    answer('for-a'); // the first account's answer arrives last
    await settle();
    expect(model.state.get()).toMatchObject({ phase: 'frame', url: expect.stringContaining('login_token=for-b') });
    auth.set({ ...signedIn('b'), userInfo: { username: 'bob' } });
    await settle();
    expect(getLoginToken).toHaveBeenCalledTimes(2);
  });

  it.each([['template_saved'], ['template_saved_and_use']])(
    '"%s" from the service reloads the lists and closes; from elsewhere it does nothing',
    async (type) => {
      const { model, announceTemplatesUpdated, close } = editor(signedIn('tok'));
      model.receive('https://evil.test', { type });
      model.receive(SERVICE, { type: 'login_close' });
      expect(close).not.toHaveBeenCalled();
      model.receive(SERVICE, { type, id: 9 });
      model.receive(SERVICE, { type });
      expect(announceTemplatesUpdated).toHaveBeenCalledTimes(1);
      expect(close).toHaveBeenCalledTimes(1);
    },
  );
});
