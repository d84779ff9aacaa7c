// The template editor overlay around the reference service's embedded editor: a new template and
// an edited one saved in the service's page reload the convert panel's lists and close the editor;
// without a one-time token it says the sign-in has expired; signed out it gives way to the sign-in.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { useAppSessions } from './fixture';
import { expectOverlayAccessible, frameOf, openPanel } from './overlay-checks';
import type { AppSession } from './session';

async function createTemplate(session: AppSession, title: string): Promise<number> {
  const response = await fetch(`${session.service.origin}/v11/save-word-template`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${session.user!.access}` },
    body: JSON.stringify({ title }),
  });
  const body = (await response.json()) as { success: boolean; data: { id: number } };
  expect(body.success).toBe(true);
  return body.data.id;
}

async function openPicker(panel: Page): Promise<void> {
  await panel.getByRole('button', { name: /^模板/ }).click();
  await panel.getByRole('dialog', { name: '选择模板' }).waitFor();
}

const templateLoads = (session: AppSession) => session.host.requestsTo('/v11/get-word-templates').length;

describe('template editor', () => {
  const app = useAppSessions();

  it('new: the service editor opens under our header, a save reloads the lists and closes it', async () => {
    const session = await app.start({ signedIn: true });
    const panel = await openPanel(session);
    await expect.poll(() => templateLoads(session)).toBe(1);
    await openPicker(panel);
    await panel.getByRole('button', { name: '新建模板' }).click();
    const dialog = panel.getByRole('dialog', { name: '新建模板' });
    await dialog.waitFor();
    expect(await dialog.getByRole('heading', { name: '新建模板' }).isVisible()).toBe(true);
    expect(await panel.locator('.overlay-close').count()).toBe(0);

    const frame = await frameOf(panel, '新建模板');
    expect(new URL(frame.url()).searchParams.get('source')).toBe('desktop');
    expect(new URL(frame.url()).searchParams.has('id')).toBe(false);
    await panel.locator('.template-editor-frame.is-loaded').waitFor();
    expect(await dialog.getByRole('status').count()).toBe(0);
    await session.shot('convert-panel', 'template-editor-new');
    await expectOverlayAccessible(panel, 'template editor');

    await frame.getByLabel('模板名称').fill('季度汇报');
    await frame.getByRole('button', { name: '保存', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => templateLoads(session)).toBe(2);
    await panel.getByRole('button', { name: '季度汇报' }).waitFor();
  });

  it('edit: opens the template by id; "保存并使用" reloads the lists and leaves the chosen template alone', async () => {
    const session = await app.start({ signedIn: true });
    const id = await createTemplate(session, '旧名字');
    const panel = await openPanel(session);
    await openPicker(panel);
    await panel.getByRole('button', { name: '管理模板' }).click();
    await panel.getByRole('button', { name: '编辑旧名字' }).click();
    const dialog = panel.getByRole('dialog', { name: '编辑模板' });
    await dialog.waitFor();
    const frame = await frameOf(panel, '编辑模板');
    expect(new URL(frame.url()).searchParams.get('id')).toBe(String(id));
    expect(await frame.getByLabel('模板名称').inputValue()).toBe('旧名字');
    await session.shot('convert-panel', 'template-editor-edit');

    const loads = templateLoads(session);
    await frame.getByLabel('模板名称').fill('新名字');
    await frame.getByRole('button', { name: '保存并使用' }).click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => templateLoads(session)).toBe(loads + 1);
    await panel.getByRole('button', { name: '编辑新名字' }).waitFor();
    await panel.getByRole('dialog', { name: '选择模板' }).getByRole('button', { name: '关闭' }).click();
    expect(await panel.locator('#template-name').textContent()).toBe('默认模板');
  });

  it('without a one-time token: the expired text and no frame', async () => {
    const session = await app.start({ signedIn: true });
    session.host.serve((request) =>
      request.path === '/v11/get-login-token' ? { status: 500, body: { success: false } } : session.forward(request),
    );
    const panel = await openPanel(session);
    await openPicker(panel);
    await panel.getByRole('button', { name: '新建模板' }).click();
    await panel.getByText('登录状态已失效，请重新登录后再试。').waitFor();
    expect(await panel.locator('iframe').count()).toBe(0);
    await session.shot('convert-panel', 'template-editor-expired');
    await expectOverlayAccessible(panel, 'template editor expired');
    await panel.keyboard.press('Escape');
    await panel.getByRole('dialog', { name: '新建模板' }).waitFor({ state: 'detached' });
  });

  it('signed out while it is open: the sign-in panel takes its place', async () => {
    const session = await app.start({ signedIn: true });
    const panel = await openPanel(session);
    await openPicker(panel);
    await panel.getByRole('button', { name: '新建模板' }).click();
    await frameOf(panel, '新建模板');
    session.emit('auth-changed', { token: '' });
    await panel.getByRole('dialog', { name: 'Quorvix登录' }).waitFor();
    expect(await panel.getByRole('dialog', { name: '新建模板' }).count()).toBe(0);
  });
});
