// The settings overlay in the built page: switch dependencies, the shortcut recorder (Escape stops
// recording and leaves the overlay open), the folder and its reset, the version.
import { describe, expect, it } from 'vitest';
import { useAppSessions } from './fixture';
import type { Locator } from 'playwright-core';
import { expectOverlayAccessible, openPanel } from './overlay-checks';

/** What a shortcut key button shows: its combination, drawn over it and read out as its description. */
const shown = (button: Locator) =>
  button.evaluate((element) => document.getElementById(element.getAttribute('aria-describedby')!.split(' ')[0]!)!.textContent);

describe('settings', () => {
  const app = useAppSessions();

  it('switches: watching off disables the notification switches without changing them; every change is stored and pushed', async () => {
    const session = await app.start({ signedIn: true, stores: { 'settings.json': { showQuickOptions: true } } });
    const panel = await openPanel(session);
    await panel.getByRole('button', { name: '设置' }).click();
    const dialog = panel.getByRole('dialog', { name: '设置' });
    await dialog.waitFor();
    await panel.getByText('v1.0.4').waitFor();
    const watching = dialog.getByRole('switch', { name: '剪贴板监听' });
    const notify = dialog.getByRole('switch', { name: '检测提醒', exact: true });
    const quick = dialog.getByRole('switch', { name: '在检测提醒中显示快捷转换选项' });
    await expect.poll(() => watching.isEnabled()).toBe(true);
    await session.shot('convert-panel', 'settings');
    await panel.getByText('应用版本').scrollIntoViewIfNeeded();
    await session.shot('convert-panel', 'settings-bottom');
    await expectOverlayAccessible(panel, 'settings');

    // A press anywhere on the row flips its switch.
    await dialog.getByText('关闭后不再自动检测复制的 AI 回答或分享链接').click();
    await expect.poll(() => watching.isChecked()).toBe(false);
    expect(await notify.isDisabled()).toBe(true);
    expect(await quick.isDisabled()).toBe(true);
    expect(await notify.isChecked()).toBe(true);
    expect(await quick.isChecked()).toBe(true);
    await expect.poll(() => session.host.saved('settings.json').clipboardListening).toBe(false);
    expect(session.calls('set_app_settings').at(-1)!.args.settings).toEqual({ clipboardListening: false, floatNotify: true, minimizeToTray: true });
    await session.shot('convert-panel', 'settings-watching-off');
    await expectOverlayAccessible(panel, 'settings watching off');

    await watching.press('Space');
    await expect.poll(() => watching.isChecked()).toBe(true);
    await notify.click();
    await expect.poll(() => notify.isChecked()).toBe(false);
    expect(await quick.isDisabled()).toBe(true);
    expect(await quick.isChecked()).toBe(true);

    await dialog.getByRole('switch', { name: '开机自启' }).click();
    await expect.poll(() => session.autostart).toBe(true);
    await expect.poll(() => session.host.saved('settings.json').autostart).toBe(true);
  });

  it('shortcut recorder: a modifier alone waits, Escape keeps the binding and the overlay, Backspace clears, a combination records', async () => {
    const session = await app.start({ signedIn: true });
    const panel = await openPanel(session);
    await panel.getByRole('button', { name: '设置' }).click();
    const dialog = panel.getByRole('dialog', { name: '设置' });
    const word = dialog.getByRole('button', { name: 'Word 热键' });
    await expect.poll(() => word.isEnabled()).toBe(true);
    expect(await shown(word)).toBe('Ctrl+Alt+1');

    await word.click();
    expect(await shown(word)).toBe('按下组合键…');
    await session.shot('convert-panel', 'settings-recording');
    await expectOverlayAccessible(panel, 'settings recording');
    await panel.keyboard.down('Control');
    await panel.keyboard.up('Control');
    expect(await shown(word)).toBe('按下组合键…');
    await panel.keyboard.press('Escape');
    expect(await shown(word)).toBe('Ctrl+Alt+1');
    expect(await dialog.isVisible()).toBe(true);

    await word.click();
    await panel.keyboard.press('Backspace');
    await expect.poll(() => shown(word)).toBe('未设置');
    await expect.poll(() => (session.host.saved('settings.json').shortcuts as Record<string, string>)?.word).toBe('');

    // Taking another format's combination moves it here.
    await word.click();
    await panel.keyboard.press('Control+Alt+2');
    await expect.poll(() => shown(word)).toBe('Ctrl+Alt+2');
    expect(await shown(dialog.getByRole('button', { name: 'PDF 热键' }))).toBe('未设置');
    const bindings = session.calls('apply_convert_shortcuts').at(-1)!.args.bindings;
    expect(bindings).toEqual([
      { format: 'word', accelerator: 'CmdOrCtrl+Alt+Digit2' },
      { format: 'image', accelerator: 'CmdOrCtrl+Alt+Digit3' },
      { format: 'excel', accelerator: 'CmdOrCtrl+Alt+Digit4' },
      { format: 'md', accelerator: 'CmdOrCtrl+Alt+Digit5' },
    ]);

    // Clicking elsewhere stops recording without a change.
    const image = dialog.getByRole('button', { name: '图片 热键' });
    await image.click();
    await dialog.getByRole('heading', { name: '设置' }).click();
    expect(await shown(image)).toBe('Ctrl+Alt+3');

    await dialog.getByRole('button', { name: '恢复默认' }).click();
    await expect.poll(() => shown(dialog.getByRole('button', { name: 'PDF 热键' }))).toBe('Ctrl+Alt+2');
    await panel.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  it('a combination another program holds is marked on its own line', async () => {
    const session = await app.start({ signedIn: true });
    session.host.command('apply_convert_shortcuts', (args) =>
      args.bindings.map((b: { format: string; accelerator: string }) => ({
        ...b,
        ok: b.format !== 'excel',
        error: b.format === 'excel' ? 'HotKey already registered' : null,
      })),
    );
    const panel = await openPanel(session);
    await panel.getByRole('button', { name: '设置' }).click();
    const dialog = panel.getByRole('dialog', { name: '设置' });
    await dialog.getByText('该组合已被其他应用占用').waitFor();
    expect(await dialog.getByText('该组合已被其他应用占用').count()).toBe(1);
    const excel = dialog.getByRole('button', { name: 'Excel 热键' });
    expect(await excel.getAttribute('aria-invalid')).toBe('true');
    expect(await shown(excel)).toBe('Ctrl+Alt+4');
    await excel.scrollIntoViewIfNeeded();
    await session.shot('convert-panel', 'settings-conflict');
    await expectOverlayAccessible(panel, 'settings conflict');
  });

  it('folder: chosen through the picker, reset only offered while one is set; a long path stays inside the card', async () => {
    const session = await app.start({ signedIn: true });
    const panel = await openPanel(session);
    await panel.getByRole('button', { name: '设置' }).click();
    const dialog = panel.getByRole('dialog', { name: '设置' });
    await dialog.getByTitle(session.downloadDir).waitFor();
    expect(await dialog.getByRole('button', { name: '恢复默认' }).count()).toBe(1); // the shortcuts' one

    const deep = `${session.homeDir}/${'很长的文件夹名称'.repeat(30)}/导出`;
    session.folderPickerAnswer = deep;
    await dialog.getByRole('button', { name: '选择目录' }).click();
    await dialog.getByTitle(deep).waitFor();
    expect(session.calls('select_download_dir').at(-1)!.args).toEqual({ currentDir: null });
    await expect.poll(() => session.host.saved('settings.json').downloadDir).toBe(deep);
    expect(await dialog.getByRole('button', { name: '恢复默认' }).count()).toBe(2);
    const layout = await panel.evaluate(() => {
      const card = document.querySelector('.overlay-card')!;
      return { scroll: card.scrollWidth, width: card.clientWidth };
    });
    expect(layout.scroll).toBe(layout.width);
    await session.shot('convert-panel', 'settings-long-folder');

    await dialog.getByRole('button', { name: '选择目录' }).click();
    expect(session.calls('select_download_dir').at(-1)!.args).toEqual({ currentDir: deep });
    await dialog.getByRole('button', { name: '恢复默认' }).first().click();
    await dialog.getByTitle(session.downloadDir).waitFor();
    expect(session.host.saved('settings.json').downloadDir).toBeNull();
    expect(await dialog.getByRole('button', { name: '恢复默认' }).count()).toBe(1);
  });

  it('version: "—" when the host cannot tell it', async () => {
    const session = await app.start({ signedIn: true });
    session.host.command('get_app_version', () => {
      throw 'no version';
    });
    const panel = await openPanel(session);
    await panel.getByRole('button', { name: '设置' }).click();
    const version = panel.locator('.settings-version');
    await version.waitFor();
    await expect.poll(() => version.textContent()).toBe('—');
  });
});
