import { beforeEach, describe, expect, it } from 'vitest';
import { defaultShortcuts, loadSettings, SettingsState } from '../state/settings';
import { FakeHost, flush } from './support/fakeHost';

const DEFAULT_SHORTCUTS = {
  word: 'CmdOrCtrl+Alt+Digit1',
  pdf: 'CmdOrCtrl+Alt+Digit2',
  image: 'CmdOrCtrl+Alt+Digit3',
  excel: 'CmdOrCtrl+Alt+Digit4',
  md: 'CmdOrCtrl+Alt+Digit5',
};

describe('loadSettings', () => {
  it.each([
    ['an empty store gives the defaults', {}, {}],
    ['values of the wrong type read as defaults', { clipboardListening: 'no', floatNotify: 0, minimizeToTray: null, quickFormat: 'docx', downloadDir: 5, shortcuts: [1] }, {}],
    ['blank folder reads as null, others are kept untrimmed', { downloadDir: '  ' }, {}],
    ['a folder with blanks around stays as stored', { downloadDir: ' /x ' }, { downloadDir: ' /x ' }],
    ['stored shortcuts lie over the defaults', { shortcuts: { word: '', pdf: 'Alt+KeyP', md: 7 } }, { shortcuts: { ...DEFAULT_SHORTCUTS, word: '', pdf: 'Alt+KeyP' } }],
    ['stored values win', { floatNotify: false, showQuickOptions: true, quickFormat: 'excel', autostart: true }, { floatNotify: false, showQuickOptions: true, quickFormat: 'excel', autostart: true }],
  ])('%s', async (_name, stored, expected) => {
    const fake = new FakeHost();
    fake.seedStore('settings.json', stored);
    expect(await loadSettings(fake.window('convert-panel'))).toEqual({
      clipboardListening: true,
      floatNotify: true,
      autostart: false,
      minimizeToTray: true,
      showQuickOptions: false,
      downloadDir: null,
      quickFormat: 'word',
      shortcuts: DEFAULT_SHORTCUTS,
      ...expected,
    });
  });

  it('has the image format on digit 3 and Excel on digit 4', () => {
    expect(defaultShortcuts()).toEqual(DEFAULT_SHORTCUTS);
  });
});

describe('SettingsState start', () => {
  let fake: FakeHost;
  beforeEach(() => {
    fake = new FakeHost();
  });

  it('takes autostart from the system, pushes the host values and binds the shortcuts', async () => {
    fake.seedStore('settings.json', { autostart: false, minimizeToTray: false, shortcuts: { excel: '' } });
    fake.command('is_autostart_enabled', () => true);
    fake.command('get_default_download_dir', () => '  /home/u/下载  ');
    fake.command('apply_convert_shortcuts', (args) =>
      args.bindings.map((b: any) => ({ ...b, ok: b.format !== 'pdf', error: b.format === 'pdf' ? 'taken' : null })),
    );
    const settings = new SettingsState(fake.window('float-notify'));
    await settings.start();
    expect(settings.state.get()).toMatchObject({
      loading: false,
      defaultDownloadDir: '/home/u/下载',
      settings: { autostart: true, minimizeToTray: false },
      shortcutErrors: { pdf: '该组合已被其他应用占用' },
    });
    expect(fake.callsOf('set_app_settings')[0].args).toEqual({
      settings: { clipboardListening: true, floatNotify: true, minimizeToTray: false },
    });
    expect(fake.callsOf('apply_convert_shortcuts')[0].args.bindings.map((b: any) => b.format)).toEqual(['word', 'pdf', 'image', 'md']);
  });

  it('a store that cannot be read keeps the defaults and pushes nothing', async () => {
    fake.brokenStores.add('settings.json');
    const settings = new SettingsState(fake.window('convert-panel'));
    await settings.start();
    expect(settings.state.get().loading).toBe(false);
    expect(fake.callsOf('set_app_settings')).toHaveLength(0);
    expect(fake.callsOf('apply_convert_shortcuts')).toHaveLength(0);
  });

  it('a refused host push ends the start before the shortcuts; failed host answers give fallbacks', async () => {
    fake.seedStore('settings.json', { autostart: true });
    fake.command('set_app_settings', () => {
      throw 'tray failed';
    });
    fake.command('is_autostart_enabled', () => {
      throw 'no autostart';
    });
    fake.command('get_default_download_dir', () => {
      throw 'unknown path';
    });
    const settings = new SettingsState(fake.window('convert-panel'));
    await settings.start();
    expect(settings.state.get()).toMatchObject({ loading: false, defaultDownloadDir: null, settings: { autostart: true } });
    expect(fake.callsOf('apply_convert_shortcuts')).toHaveLength(0);
  });

  it('keeps a change another window announced while the stored settings were loading', async () => {
    fake.seedStore('settings.json', { downloadDir: '/old', quickFormat: 'word', floatNotify: false });
    let answerDefaultDir: (dir: string) => void = () => undefined;
    fake.command('get_default_download_dir', () => new Promise((resolve) => (answerDefaultDir = resolve)));
    const settings = new SettingsState(fake.window('float-notify'));
    const started = settings.start();
    await flush();
    fake.emitHostEvent('app-settings-changed', { downloadDir: '/new' });
    fake.emitHostEvent('app-settings-changed', { quickFormat: 'pdf' });
    await flush();
    answerDefaultDir('/home/u/Downloads');
    await started;
    expect(settings.state.get()).toMatchObject({
      loading: false,
      settings: { downloadDir: '/new', quickFormat: 'pdf', floatNotify: false },
    });
  });

  it('keeps the old errors when the shortcut command itself fails', async () => {
    fake.command('apply_convert_shortcuts', () => {
      throw 'registrar down';
    });
    const settings = new SettingsState(fake.window('convert-panel'));
    settings.state.update((v) => ({ ...v, shortcutErrors: { md: '该组合已被其他应用占用' } }));
    await settings.start();
    expect(settings.state.get().shortcutErrors).toEqual({ md: '该组合已被其他应用占用' });
  });
});

describe('SettingsState setters', () => {
  let fake: FakeHost;
  let panel: SettingsState;
  let float: SettingsState;
  beforeEach(async () => {
    fake = new FakeHost();
    panel = new SettingsState(fake.window('convert-panel'));
    float = new SettingsState(fake.window('float-notify'));
    await Promise.all([panel.start(), float.start()]);
    await flush();
    fake.calls.length = 0;
  });

  it.each([
    ['setClipboardListening', 'clipboardListening'],
    ['setFloatNotify', 'floatNotify'],
    ['setMinimizeToTray', 'minimizeToTray'],
  ] as const)('%s saves the key and pushes the three host values', async (setter, key) => {
    await panel[setter](false);
    expect(fake.saved('settings.json')[key]).toBe(false);
    expect(fake.callsOf('set_app_settings')[0].args.settings[key]).toBe(false);
    expect(panel.settings[key]).toBe(false);
  });

  it('a folder chosen in one window reaches the other without a store read', async () => {
    await panel.setDownloadDir('/d/out');
    await flush();
    expect(float.settings.downloadDir).toBe('/d/out');
    expect(fake.calls.filter((c) => c.window === 'float-notify' && c.cmd.startsWith('store.'))).toHaveLength(0);
    await float.setDownloadDir('   ');
    await flush();
    expect(panel.settings.downloadDir).toBeNull();
    expect(fake.saved('settings.json').downloadDir).toBeNull();
    await panel.setQuickFormat('image');
    await flush();
    expect(float.settings.quickFormat).toBe('image');
  });

  it.each([
    ['a format that is no key', { quickFormat: 'docx' }],
    ['an unrelated payload', { volume: 3 }],
    ['no object at all', 'downloadDir'],
  ])('ignores "app-settings-changed" with %s', async (_name, payload) => {
    const before = float.state.get();
    fake.emitHostEvent('app-settings-changed', payload);
    await flush();
    expect(float.state.get()).toBe(before);
  });

  it('setShowQuickOptions saves and announces', async () => {
    await panel.setShowQuickOptions(true);
    expect(fake.saved('settings.json').showQuickOptions).toBe(true);
    expect(fake.callsOf('event.emit').map((c) => c.args)).toEqual([
      { event: 'quick-options-setting-changed', payload: { enabled: true } },
    ]);
  });

  it('setAutostart: a refusal reaches the caller, the switch keeps the new value and the store the old one', async () => {
    fake.seedStore('settings.json', { autostart: false });
    fake.command('set_autostart_enabled', () => {
      throw 'access denied';
    });
    await expect(panel.setAutostart(true)).rejects.toThrow('access denied');
    expect(panel.settings.autostart).toBe(true);
    expect(fake.saved('settings.json').autostart).toBe(false);
  });

  it('setShortcut takes a combination over from another format, in the store and the registration', async () => {
    await panel.setShortcut('md', 'CmdOrCtrl+Alt+Digit1');
    expect(panel.settings.shortcuts).toMatchObject({ word: '', md: 'CmdOrCtrl+Alt+Digit1' });
    expect(fake.saved('settings.json').shortcuts).toMatchObject({ word: '', md: 'CmdOrCtrl+Alt+Digit1' });
    const bindings = fake.callsOf('apply_convert_shortcuts')[0].args.bindings;
    expect(bindings.map((b: any) => b.format)).toEqual(['pdf', 'image', 'excel', 'md']);
    await panel.setShortcut('pdf', '');
    await panel.resetShortcuts();
    expect(fake.saved('settings.json').shortcuts).toEqual(DEFAULT_SHORTCUTS);
  });
});
