// The account overlay in the built page over the reference service: the profile (name rules, the
// picture, statistics), the export records (loaded once per opening, downloaded again) and signing out.
import { existsSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { useAppSessions } from './fixture';
import { expectOverlayAccessible, openPanel } from './overlay-checks';
import type { AppSession } from './session';

/** A conversion made on the service by this session's user, so that it has an export record. */
async function convertOnService(session: AppSession, answer: string, format = 'word'): Promise<void> {
  const response = await fetch(`${session.service.origin}/v11/convert-to-${format}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${session.user!.access}` },
    body: JSON.stringify({ answer, channel: 'desktop' }),
  });
  expect(((await response.json()) as { success: boolean }).success).toBe(true);
}

async function openAccount(panel: Page, session: AppSession) {
  await expect.poll(() => panel.getByRole('button', { name: '账户' }).getAttribute('title')).toContain(session.user!.username);
  await panel.getByRole('button', { name: '账户' }).click();
  const dialog = panel.getByRole('dialog', { name: '账户' });
  await dialog.getByText(`ID: `, { exact: false }).waitFor();
  return dialog;
}

/** A tiny valid PNG (1 × 1, transparent). */
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==',
  'base64',
);

describe('account', () => {
  const app = useAppSessions();

  it('profile: the record, the statistics, the name rules; a new name reaches the account button', async () => {
    const session = await app.start({ signedIn: true });
    await convertOnService(session, '# 一篇\n\n- 内容\n- 更多');
    const panel = await openPanel(session);
    const dialog = await openAccount(panel, session);
    const name = session.user!.username;
    expect(await dialog.locator('.acct-name').textContent()).toBe(name);
    expect(await dialog.locator('.acct-avatar-initial').textContent()).toBe(name[0]);
    expect(await dialog.getByText('累计转换').textContent()).toBe('累计转换 1 篇文档');
    expect(await dialog.getByText('注册时间').isVisible()).toBe(true);
    expect(await dialog.getByRole('tab', { name: '账号信息' }).getAttribute('aria-selected')).toBe('true');
    await session.shot('convert-panel', 'account-profile');
    await expectOverlayAccessible(panel, 'account profile');

    await dialog.getByRole('button', { name: '修改用户名' }).click();
    const field = dialog.getByRole('textbox', { name: '新用户名' });
    await expect.poll(() => field.evaluate((element) => element === document.activeElement)).toBe(true);
    expect(await field.inputValue()).toBe(name);
    await field.fill('');
    await field.pressSequentially('一二三四五六七八九十一二三四五六七八九十多出来');
    expect(await field.inputValue()).toHaveLength(20);

    await field.fill('x');
    await dialog.getByRole('button', { name: '保存' }).click();
    await dialog.getByText('用户名长度应在2-20个字符之间').waitFor();
    await field.fill('有 空格');
    await field.press('Enter');
    await dialog.getByText('用户名只能包含中文、英文字母和数字').waitFor();
    await session.shot('convert-panel', 'account-name-error');
    await expectOverlayAccessible(panel, 'account name error');
    expect(session.host.requestsTo('/v11/update-username')).toHaveLength(0);

    const renamed = `改名${Date.now() % 100000}`;
    await field.fill(` ${renamed} `);
    await field.press('Enter');
    await dialog.getByText('用户名修改成功').waitFor();
    expect(await field.count()).toBe(0);
    expect(await dialog.locator('.acct-name').textContent()).toBe(renamed);
    await expect.poll(() => panel.getByRole('button', { name: '账户' }).getAttribute('title')).toContain(renamed);
    await session.shot('convert-panel', 'account-renamed');
  });

  it('picture: the wrong type and a large picture are refused before sending; a PNG becomes the avatar', async () => {
    const session = await app.start({ signedIn: true });
    const panel = await openPanel(session);
    const dialog = await openAccount(panel, session);
    const picker = dialog.locator('input[type="file"]');
    expect(await picker.getAttribute('accept')).toBe('image/jpeg,image/png,image/gif');

    await picker.setInputFiles({ name: 'me.webp', mimeType: 'image/webp', buffer: Buffer.from('RIFF0000WEBP') });
    await dialog.getByText('请选择 JPG、PNG 或 GIF 图片').waitFor();
    await picker.setInputFiles({ name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(2 * 1024 * 1024 + 1) });
    await dialog.getByText('图片大小不能超过2MB').waitFor();
    expect(session.host.requestsTo('/v11/upload-avatar')).toHaveLength(0);

    await picker.setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: PNG });
    await dialog.getByText('头像修改成功').waitFor();
    const avatar = dialog.getByAltText(`${session.user!.username}头像`);
    await expect.poll(() => avatar.evaluate((image: HTMLImageElement) => image.complete && image.naturalWidth)).toBe(1);
    expect(session.host.requestsTo('/v11/upload-avatar')).toHaveLength(1);
    await session.shot('convert-panel', 'account-avatar');
    await expectOverlayAccessible(panel, 'account avatar');
  });

  it('records: loaded once per opening whatever the tabs do; a record downloads again and opens', async () => {
    const session = await app.start({ signedIn: true });
    await convertOnService(session, '# 第一篇周报\n\n- 内容\n- 更多');
    await convertOnService(session, '## 备忘\n\n1. 一\n2. 二', 'md');
    const panel = await openPanel(session);
    const dialog = await openAccount(panel, session);
    expect(session.host.requestsTo('/v11/my-convert-record')).toHaveLength(0);

    await dialog.getByRole('tab', { name: '导出记录' }).click();
    const lines = dialog.locator('.acct-record');
    await expect.poll(() => lines.count()).toBe(2);
    await dialog.getByRole('tab', { name: '账号信息' }).click();
    await dialog.getByRole('tab', { name: '账号信息' }).press('ArrowRight'); // the arrows move between the tabs
    await dialog.getByRole('tab', { name: '导出记录', selected: true }).waitFor();
    expect(await panel.evaluate(() => document.activeElement?.textContent)).toBe('导出记录');
    await dialog.getByRole('tab', { name: '账号信息' }).click();
    await dialog.getByRole('tab', { name: '导出记录' }).click();
    await expect.poll(() => lines.count()).toBe(2);
    expect(session.host.requestsTo('/v11/my-convert-record')).toHaveLength(1);
    expect(await dialog.locator('.acct-record-icon--fileMarkdown').count()).toBe(1);
    expect(await dialog.locator('.acct-record-icon--fileWord').count()).toBe(1);
    await session.shot('convert-panel', 'account-records');
    await expectOverlayAccessible(panel, 'account records');

    await lines.filter({ has: panel.locator('.acct-record-icon--fileWord') }).getByRole('button', { name: '下载' }).click();
    const notice = dialog.getByText(/^下载成功：/);
    await notice.waitFor();
    const saved = session.calls('download_to_folder').at(-1)!;
    expect(saved.args.downloadDir).toBeNull();
    const fileName = (await notice.textContent())!.slice('下载成功：'.length);
    expect(existsSync(`${session.downloadDir}/${fileName}`)).toBe(true);
    await session.shot('convert-panel', 'account-redownloaded');
    await expectOverlayAccessible(panel, 'account re-downloaded');
    await dialog.getByRole('button', { name: '打开文件' }).click();
    await expect.poll(() => session.calls('open_path').at(-1)?.args.path).toBe(`${session.downloadDir}/${fileName}`);

    // A new opening loads the records again.
    await panel.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await panel.getByRole('button', { name: '账户' }).click();
    await dialog.getByRole('tab', { name: '导出记录' }).click();
    await expect.poll(() => session.host.requestsTo('/v11/my-convert-record').length).toBe(2);
  });

  it('a user without records sees the empty list; "退出登录" signs out and closes', async () => {
    const session = await app.start({ signedIn: true });
    const panel = await openPanel(session);
    const dialog = await openAccount(panel, session);
    await dialog.getByRole('tab', { name: '导出记录' }).click();
    await dialog.getByText('暂无导出记录').waitFor();
    await dialog.getByRole('tab', { name: '账号信息' }).click();
    await dialog.getByRole('button', { name: '退出登录' }).click();
    await dialog.waitFor({ state: 'detached' });
    await panel.getByText('登录后即可开始转换').waitFor();
    expect(session.host.saved('auth.json').token).toBeUndefined();
  });
});
