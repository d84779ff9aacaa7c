import { describe, expect, it } from 'vitest';
import { folderRowOf, shortcutLinesOf, switchRowsOf, versionText } from '../../pages/overlays/settings/settingsModel';
import { defaultSettings, type SettingsRecord, type SettingsValue } from '../../state/settings';
import { displayWidth } from '../../ui/text';

function value(settings: Partial<SettingsRecord> = {}, rest: Partial<SettingsValue> = {}): SettingsValue {
  return { settings: { ...defaultSettings(), ...settings }, defaultDownloadDir: null, loading: false, shortcutErrors: {}, ...rest };
}

const disabledOf = (v: SettingsValue) => Object.fromEntries(switchRowsOf(v).map((row) => [row.key, row.disabled]));
const checkedOf = (v: SettingsValue) => Object.fromEntries(switchRowsOf(v).map((row) => [row.key, row.checked]));

describe('settings switches', () => {
  it.each([
    ['all on', {}, { floatNotify: false, showQuickOptions: false }],
    ['watching off', { clipboardListening: false }, { floatNotify: true, showQuickOptions: true }],
    ['notification off', { floatNotify: false }, { floatNotify: false, showQuickOptions: true }],
  ])('%s: the dependent switches are disabled', (_name, settings, disabled) => {
    expect(disabledOf(value(settings))).toMatchObject({ clipboardListening: false, minimizeToTray: false, autostart: false, ...disabled });
  });

  it('a disabled dependent switch still shows its own stored value', () => {
    const v = value({ clipboardListening: false, floatNotify: true, showQuickOptions: true });
    expect(checkedOf(v)).toMatchObject({ clipboardListening: false, floatNotify: true, showQuickOptions: true });
  });

  it('every switch is disabled while the settings load', () => {
    expect(Object.values(disabledOf(value({}, { loading: true })))).toEqual([true, true, true, true, true]);
  });
});

describe('folder row', () => {
  it.each([
    ['own folder', { downloadDir: 'D:\\Out' }, '/home/u/Downloads', { text: 'D:\\Out', canReset: true }],
    ['default folder', {}, '/home/u/Downloads', { text: '/home/u/Downloads', canReset: false }],
    ['nothing known', {}, null, { text: '默认下载目录', canReset: false }],
  ])('%s', (_name, settings, defaultDownloadDir, expected) => {
    expect(folderRowOf(value(settings, { defaultDownloadDir }))).toMatchObject({ ...expected, shown: expected.text });
  });

  it('a long folder keeps its beginning and its own name, cut in the middle; the tooltip has it whole', () => {
    const deep = `D:\\${'很长的文件夹名称'.repeat(20)}\\导出`;
    const row = folderRowOf(value({ downloadDir: deep }));
    expect(row.text).toBe(deep);
    expect(row.shown.startsWith('D:\\很长')).toBe(true);
    expect(row.shown.endsWith('\\导出')).toBe(true);
    expect(row.shown).toContain('…');
    expect(displayWidth(row.shown)).toBeLessThanOrEqual(88);
  });
});

describe('shortcut lines', () => {
  it('one line per format in order, named by label, with its error and recording mark', () => {
    const v = value({ shortcuts: { ...defaultSettings().shortcuts, image: '' } }, { shortcutErrors: { excel: '该组合已被其他应用占用' } });
    const lines = shortcutLinesOf(v, 'pdf');
    expect(lines.map((line) => line.buttonName)).toEqual(['Word 热键', 'PDF 热键', '图片 热键', 'Excel 热键', 'Markdown 热键']);
    expect(lines.map((line) => line.recording)).toEqual([false, true, false, false, false]);
    expect(lines[2].accelerator).toBe('');
    expect(lines.map((line) => line.error)).toEqual([null, null, null, '该组合已被其他应用占用', null]);
  });
});

describe('version', () => {
  it.each([
    ['1.0.4', 'v1.0.4'],
    ['', '—'],
  ])('%j shows as %s', (version, shown) => {
    expect(versionText(version)).toBe(shown);
  });
});
