// The sign-in overlay around the reference service's embedded sign-in page: the frame follows the
// page's height within 420–560 px, a success message signs in (tokens in `data` or on the message
// itself), the page's close closes it, and messages from any other origin change nothing.
import type { Frame, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { signUp } from '../../test/service/referenceService';
import { useAppSessions } from './fixture';
import { expectOverlayAccessible, openPanel as openConvertPanel } from './overlay-checks';
import type { AppSession } from './session';

/** The service origin the page was built with; the embedded page's messages carry it. */
const SERVICE = 'http://127.0.0.1:43117';

async function openPanel(session: AppSession): Promise<Page> {
  const panel = await openConvertPanel(session);
  await panel.getByText('登录后即可开始转换').waitFor();
  return panel;
}

/** Opens the sign-in overlay from the account button; answers the frame once its page is ready. */
async function openSignIn(panel: Page): Promise<Frame> {
  await panel.getByRole('button', { name: '账户' }).click();
  await panel.getByRole('dialog', { name: 'Quorvix登录' }).waitFor();
  const element = panel.locator('iframe[title="Quorvix登录"]');
  await element.waitFor();
  const frame = (await (await element.elementHandle())!.contentFrame())!;
  await frame.getByRole('textbox', { name: '用户名' }).waitFor();
  return frame;
}

const frameHeight = (panel: Page) =>
  panel.locator('iframe[title="Quorvix登录"]').evaluate((element) => element.getBoundingClientRect().height);
const contentHeight = (frame: Frame) => frame.locator('main').evaluate((main) => Math.ceil(main.getBoundingClientRect().height));
const clamp = (height: number) => Math.min(560, Math.max(420, height));

describe('sign-in', () => {
  const app = useAppSessions();

  it('signs up in the embedded page: the frame follows its height, foreign messages are ignored, the panel signs in', async () => {
    const session = await app.start();
    const panel = await openPanel(session);
    const frame = await openSignIn(panel);
    // The page offers its own close; the shell's is hidden.
    expect(await panel.locator('.overlay-close').count()).toBe(0);
    expect(frame.url()).toMatch(new RegExp(`^${SERVICE}/user/index/login-panel-simple\\?embed=1&source=desktop&device_id=desktop_`));
    await expect.poll(() => frameHeight(panel)).toBe(clamp(await contentHeight(frame)));
    await session.shot('convert-panel', 'sign-in');
    await expectOverlayAccessible(panel, 'sign-in');

    // The register form is taller; the frame grows with it, never past 560.
    await frame.getByRole('tab', { name: '注册' }).click();
    await expect.poll(async () => frameHeight(panel)).toBe(clamp(await contentHeight(frame)));
    expect(await frameHeight(panel)).toBeGreaterThanOrEqual(420);

    // Messages from this page's own origin (not the service) change nothing.
    const before = await frameHeight(panel);
    await panel.evaluate(() => {
      window.postMessage({ type: 'login_content_height', height: 900 }, '*');
      window.postMessage({ type: 'login_close' }, '*');
      window.postMessage({ type: 'login_success', access_token: 'forged' }, '*');
    });
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(await frameHeight(panel)).toBe(before);
    expect(await panel.getByRole('dialog', { name: 'Quorvix登录' }).isVisible()).toBe(true);
    expect(session.host.saved('auth.json').token).toBeUndefined();

    const username = `新用户${Date.now() % 100000}`;
    await frame.getByRole('textbox', { name: '用户名' }).fill(username);
    await frame.getByLabel('密码', { exact: true }).fill('correct horse');
    await frame.getByLabel('确认密码').fill('correct horse');
    await session.shot('convert-panel', 'sign-in-register');
    await frame.getByRole('button', { name: '注册并登录' }).click();

    await panel.getByRole('dialog', { name: 'Quorvix登录' }).waitFor({ state: 'detached' });
    await expect.poll(() => panel.getByRole('button', { name: '账户' }).getAttribute('title')).toContain(username);
    expect(session.host.saved('auth.json').token).toEqual(expect.any(String));
    expect(session.calls('event.emit').some((call) => call.args.event === 'auth-changed' && call.args.payload.token !== '')).toBe(true);
  });

  it('a success message with the token on the message itself signs in; one without a token leaves the panel open', async () => {
    const session = await app.start();
    const panel = await openPanel(session);
    await openSignIn(panel);
    const name = `直传${Date.now() % 100000}`;
    const pair = await signUp(session.service.origin, name);
    const post = (data: unknown) =>
      panel.evaluate(
        ({ origin, data }) => window.dispatchEvent(new MessageEvent('message', { origin, data })),
        { origin: SERVICE, data },
      );
    await post({ type: 'login_success', refresh_token: pair.refresh });
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(await panel.getByRole('dialog', { name: 'Quorvix登录' }).isVisible()).toBe(true);

    await post({ type: 'login-success', access_token: pair.access, refresh_token: pair.refresh });
    await panel.getByRole('dialog', { name: 'Quorvix登录' }).waitFor({ state: 'detached' });
    await expect.poll(() => panel.getByRole('button', { name: '账户' }).getAttribute('title')).toContain(name);
    expect(session.host.saved('auth.json')).toMatchObject({ token: pair.access, refresh_token: pair.refresh });
  });

  it("the page's own close button and Escape inside it close the panel", async () => {
    const session = await app.start();
    const panel = await openPanel(session);
    let frame = await openSignIn(panel);
    await frame.getByRole('button', { name: '关闭' }).click();
    await panel.getByRole('dialog', { name: 'Quorvix登录' }).waitFor({ state: 'detached' });

    frame = await openSignIn(panel);
    await frame.getByRole('textbox', { name: '用户名' }).press('Escape');
    await panel.getByRole('dialog', { name: 'Quorvix登录' }).waitFor({ state: 'detached' });
    // Focus is back on the account button that opened it.
    expect(await panel.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('账户');
  });
});
