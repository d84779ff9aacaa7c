import { describe, expect, it, vi } from 'vitest';
import { LoginPanelModel, loginPageUrl, nextFrameHeight, readLoginMessage } from '../../pages/overlays/login/loginModel';

const SERVICE = 'http://127.0.0.1:43117';

describe('sign-in page address', () => {
  it('carries embed, source and the device id, encoded', () => {
    const url = new URL(loginPageUrl(SERVICE, 'desktop_a b&c'));
    expect(url.origin + url.pathname).toBe(`${SERVICE}/user/index/login-panel-simple`);
    expect(Object.fromEntries(url.searchParams)).toEqual({ embed: '1', source: 'desktop', device_id: 'desktop_a b&c' });
  });
});

describe('sign-in messages', () => {
  it.each([
    ['height', { type: 'login_content_height', height: 480 }, { kind: 'height', height: 480 }],
    ['tokens in data', { type: 'login_success', data: { access_token: 'a', refresh_token: 'r' } }, { kind: 'success', accessToken: 'a', refreshToken: 'r' }],
    ['tokens on the message', { type: 'login-success', access_token: 'a', refresh_token: 'r' }, { kind: 'success', accessToken: 'a', refreshToken: 'r' }],
    ['"token" in place of access_token', { type: 'quorv-login-success', data: { token: 't' } }, { kind: 'success', accessToken: 't', refreshToken: '' }],
    ['access_token wins over token', { type: 'login_success', token: 't', access_token: 'a' }, { kind: 'success', accessToken: 'a', refreshToken: '' }],
    ['data present without a token', { type: 'login_success', data: {}, access_token: 'outer' }, { kind: 'success', accessToken: null, refreshToken: '' }],
    ['no token at all', { type: 'login_success' }, { kind: 'success', accessToken: null, refreshToken: '' }],
    ['close', { type: 'login_close' }, { kind: 'close' }],
    ['modal closed', { type: 'login-modal-closed' }, { kind: 'close' }],
    ['unknown type', { type: 'template_saved' }, null],
    ['no object', 'login_close', null],
  ])('%s', (_name, data, expected) => {
    expect(readLoginMessage(SERVICE, SERVICE, data)).toEqual(expected);
  });

  it.each([['http://127.0.0.1:43118'], [`${SERVICE}/`], ['null'], ['http://localhost:43117']])(
    'a message from %s is not read',
    (origin) => {
      expect(readLoginMessage(origin, SERVICE, { type: 'login_close' })).toBeNull();
    },
  );

  it.each([
    [300, 420],
    [900, 560],
    [500, 500],
    [0, 450],
    [-20, 450],
    [Number.NaN, 450],
  ])('a reported height of %s makes the frame %s px (from 450)', (reported, height) => {
    expect(nextFrameHeight(450, reported)).toBe(height);
  });

  it.each([['500', 500], [null, 450], [true, 450], ['', 450], ['tall', 450], [{}, 450]])(
    'the height member %j gives %s',
    (height, expected) => {
      const message = readLoginMessage(SERVICE, SERVICE, { type: 'login_content_height', height });
      expect(message?.kind).toBe('height');
      expect(nextFrameHeight(450, (message as { height: number }).height)).toBe(expected);
    },
  );
});

function model(handleLoginSuccess = vi.fn(async (_access: string, _refresh: string): Promise<void> => undefined)) {
  const close = vi.fn();
  const panel = new LoginPanelModel({ serviceOrigin: SERVICE, getDeviceId: async () => 'desktop_x', handleLoginSuccess, close });
  return { panel, close, handleLoginSuccess };
}

describe('sign-in panel', () => {
  it('shows no address until the device id is known, then the embedded page', async () => {
    const { panel } = model();
    expect(panel.state.get()).toEqual({ url: null, frameHeight: 420 });
    await panel.start();
    expect(panel.state.get().url).toBe(`${SERVICE}/user/index/login-panel-simple?embed=1&source=desktop&device_id=desktop_x`);
  });

  it('signs in with the pair, waits for it, then closes; a success without a token leaves it open', async () => {
    let finishSignIn!: () => void;
    const { panel, close, handleLoginSuccess } = model(vi.fn((_a: string, _r: string) => new Promise<void>((resolve) => (finishSignIn = resolve))));
    await panel.receive(SERVICE, { type: 'login_success', data: { refresh_token: 'r' } });
    expect(handleLoginSuccess).not.toHaveBeenCalled();
    expect(close).not.toHaveBeenCalled();

    const done = panel.receive(SERVICE, { type: 'login_success', access_token: 'a', refresh_token: 'r' });
    void panel.receive(SERVICE, { type: 'login_success', access_token: 'a', refresh_token: 'r' }); // repeated
    expect(handleLoginSuccess).toHaveBeenCalledTimes(1);
    expect(handleLoginSuccess).toHaveBeenCalledWith('a', 'r');
    expect(close).not.toHaveBeenCalled();
    finishSignIn();
    await done;
    expect(close).toHaveBeenCalledTimes(1);
  });

  it('a sign-in that ends after the panel went away closes nothing (another overlay may be open)', async () => {
    let finishSignIn!: () => void;
    const { panel, close } = model(vi.fn((_a: string, _r: string) => new Promise<void>((resolve) => (finishSignIn = resolve))));
    const done = panel.receive(SERVICE, { type: 'login_success', access_token: 'a' });
    panel.dispose();
    finishSignIn();
    await done;
    expect(close).not.toHaveBeenCalled();
  });

  it('foreign origins change nothing: no height, no close, no sign-in', async () => {
    const { panel, close, handleLoginSuccess } = model();
    for (const data of [{ type: 'login_content_height', height: 500 }, { type: 'login_close' }, { type: 'login_success', access_token: 'evil' }]) {
      await panel.receive('https://evil.test', data);
    }
    expect(panel.state.get().frameHeight).toBe(420);
    expect(close).not.toHaveBeenCalled();
    expect(handleLoginSuccess).not.toHaveBeenCalled();
  });
});
