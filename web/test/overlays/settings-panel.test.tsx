import { act, cleanup, fireEvent, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeHost, flush } from '../support/fakeHost';
import { openOverlay, pageServices } from './support';
import { recorderValue } from '../controls/recorderValue';

const switchNamed = (name: string) => screen.getByRole('switch', { name }) as HTMLInputElement;

describe('settings panel', () => {
  let fake: FakeHost;
  beforeEach(() => {
    fake = new FakeHost();
    fake.command('get_default_download_dir', () => 'C:\\Users\\u\\Downloads');
  });
  afterEach(cleanup);

  async function openSettings() {
    const services = pageServices(fake);
    const opened = openOverlay(services, 'settings');
    // Everything is disabled until the settings have loaded.
    expect(switchNamed('剪贴板监听').disabled).toBe(true);
    await act(() => services.settings.start());
    await act(() => flush());
    return { services, ...opened };
  }

  it('shows its header, the version and the default folder without a reset', async () => {
    await openSettings();
    expect(screen.getByRole('dialog', { name: '设置' })).toBeTruthy();
    expect(screen.getByText('按自己的工作节奏调整桌面端行为')).toBeTruthy();
    expect(screen.getByText('v1.0.4')).toBeTruthy();
    expect(screen.getByTitle('C:\\Users\\u\\Downloads').textContent).toBe('C:\\Users\\u\\Downloads');
    // The only "恢复默认" is the shortcuts' one while no folder of the user's own is set.
    expect(screen.getAllByRole('button', { name: '恢复默认' })).toHaveLength(1);
    expect(fake.callsOf('get_app_version')).toHaveLength(1);
  });

  it('a failed version query shows "—"', async () => {
    fake.command('get_app_version', () => {
      throw 'no version';
    });
    await openSettings();
    expect(screen.getByText('—')).toBeTruthy();
  });

  it('turning watching off disables the dependent switches without changing them', async () => {
    fake.seedStore('settings.json', { showQuickOptions: true });
    await openSettings();
    fireEvent.click(switchNamed('剪贴板监听'));
    await act(() => flush());
    expect(switchNamed('剪贴板监听').checked).toBe(false);
    for (const name of ['检测提醒', '在检测提醒中显示快捷转换选项']) {
      expect(switchNamed(name).disabled).toBe(true);
      expect(switchNamed(name).checked).toBe(true);
    }
    expect(fake.saved('settings.json')).toMatchObject({ clipboardListening: false, showQuickOptions: true });
    expect(fake.saved('settings.json')).not.toHaveProperty('floatNotify');
    expect(fake.callsOf('set_app_settings').at(-1)!.args.settings).toEqual({
      clipboardListening: false,
      floatNotify: true,
      minimizeToTray: true,
    });
  });

  it('a refused start at log-in leaves the switch showing the new value and the store untouched', async () => {
    fake.command('set_autostart_enabled', () => {
      throw 'denied';
    });
    await openSettings();
    fireEvent.click(switchNamed('开机自启'));
    await act(() => flush());
    expect(switchNamed('开机自启').checked).toBe(true);
    expect(fake.saved('settings.json')).not.toHaveProperty('autostart');
  });

  it('choosing a folder stores it and offers the reset, which goes back to the default', async () => {
    fake.command('select_download_dir', () => 'D:\\导出');
    await openSettings();
    fireEvent.click(screen.getByRole('button', { name: '选择目录' }));
    await act(() => flush());
    expect(fake.callsOf('select_download_dir')[0].args).toEqual({ currentDir: null });
    expect(screen.getByTitle('D:\\导出')).toBeTruthy();
    const resets = screen.getAllByRole('button', { name: '恢复默认' });
    expect(resets).toHaveLength(2);
    fireEvent.click(resets[0]);
    await act(() => flush());
    expect(fake.saved('settings.json').downloadDir).toBeNull();
    expect(screen.getAllByRole('button', { name: '恢复默认' })).toHaveLength(1);
  });

  it('records shortcuts: a modifier alone waits, Escape keeps the binding and the panel, Backspace clears', async () => {
    const { controller } = await openSettings();
    const word = screen.getByRole('button', { name: 'Word 热键' });
    expect(recorderValue(word)).toBe('Ctrl+Alt+1');
    act(() => {
      word.focus();
      fireEvent.click(word);
    });
    expect(recorderValue(word)).toBe('按下组合键…');
    fireEvent.keyDown(word, { key: 'Control', code: 'ControlLeft', ctrlKey: true });
    expect(recorderValue(word)).toBe('按下组合键…');
    fireEvent.keyDown(word, { key: 'Escape', code: 'Escape' });
    expect(recorderValue(word)).toBe('Ctrl+Alt+1');
    expect(controller.state.get().key).toBe('settings');

    fireEvent.click(word);
    fireEvent.keyDown(word, { key: 'Backspace', code: 'Backspace' });
    await act(() => flush());
    expect(recorderValue(word)).toBe('未设置');
    expect(fake.callsOf('apply_convert_shortcuts').at(-1)!.args.bindings.map((b: { format: string }) => b.format)).toEqual([
      'pdf',
      'image',
      'excel',
      'md',
    ]);

    fireEvent.click(word);
    fireEvent.keyDown(word, { key: 'K', code: 'KeyK', ctrlKey: true, shiftKey: true });
    await act(() => flush());
    expect(recorderValue(word)).toBe('Ctrl+Shift+K');
    expect((fake.saved('settings.json').shortcuts as Record<string, string>).word).toBe('CmdOrCtrl+Shift+KeyK');
  });

  it('clicking elsewhere while recording stops without a change', async () => {
    await openSettings();
    const pdf = screen.getByRole('button', { name: 'PDF 热键' });
    act(() => {
      pdf.focus();
      fireEvent.click(pdf);
    });
    act(() => screen.getByRole('switch', { name: '开机自启' }).focus());
    expect(recorderValue(pdf)).toBe('Ctrl+Alt+2');
    expect(fake.callsOf('apply_convert_shortcuts')).toHaveLength(1); // only the start-up binding
  });

  it('shows a registration conflict on its own line', async () => {
    fake.command('apply_convert_shortcuts', (args) =>
      args.bindings.map((b: { format: string; accelerator: string }) => ({ ...b, ok: b.format !== 'excel', error: b.format === 'excel' ? 'taken' : null })),
    );
    await openSettings();
    const line = screen.getByRole('button', { name: 'Excel 热键' }).closest('li')!;
    expect(within(line).getByText('该组合已被其他应用占用')).toBeTruthy();
    expect(screen.getAllByText('该组合已被其他应用占用')).toHaveLength(1);
    expect(recorderValue(screen.getByRole('button', { name: 'Excel 热键' }))).toBe('Ctrl+Alt+4');
  });
});
