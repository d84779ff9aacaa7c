import { describe, expect, it } from 'vitest';
import { initialPanelState, type PanelState } from '../../pages/convert-panel/panelState';
import { derivePanelView, type PanelInputs } from '../../pages/convert-panel/panelView';
import { assembleConversation } from '../../service/conversation';
import { INITIAL_CONVERT, type ConvertValue } from '../../service/convert';
import { IDLE_PARSE, type LinkParseValue } from '../../service/linkParse';
import { defaultSettings } from '../../state/settings';
import { displayWidth } from '../../ui/text';

const LINK = 'https://chat.deepseek.com/share/x';

interface Overrides {
  panel?: Partial<PanelState>;
  detection?: Partial<PanelInputs['detection']>;
  parse?: Partial<LinkParseValue>;
  auth?: Partial<PanelInputs['auth']>;
  convert?: Partial<ConvertValue>;
  downloadDir?: string | null;
  defaultDownloadDir?: string | null;
}

function view(o: Overrides = {}) {
  const inputs: PanelInputs = {
    panel: { ...initialPanelState(['DeepSeek']), ...o.panel },
    detection: { content: '', kind: null, hasNew: false, isLive: false, isReady: true, ...o.detection },
    parse: { ...IDLE_PARSE, ...o.parse },
    auth: { token: 't', isLoggedIn: true, isChecking: false, userInfo: null, ...o.auth },
    convert: { ...INITIAL_CONVERT, ...o.convert },
    settings: {
      settings: { ...defaultSettings(), downloadDir: o.downloadDir ?? null },
      defaultDownloadDir: o.defaultDownloadDir ?? null,
      loading: false,
      shortcutErrors: {},
    },
    templates: { userTemplates: [], officialTemplates: [], loading: false, error: null },
  };
  return derivePanelView(inputs, (segments, mode, platform) => assembleConversation(segments, mode, platform || 'AI'));
}

const link = { content: LINK, kind: 'link' as const };
const parsed = { status: 'success' as const, markdown: '全文', platform: 'kimi' };

describe('convert panel view', () => {
  it.each([
    ['unparsed link', { detection: link }, 'linkPending'],
    ['link being parsed', { detection: link, panel: { parseRequested: true }, parse: { status: 'loading' as const } }, 'parsing'],
    ['failed parse beats the editor', { detection: link, panel: { parseRequested: true, editing: true }, parse: { status: 'error' as const, error: null } }, 'parseError'],
    ['editing', { detection: { content: '# a\n- b', kind: 'markdown' as const }, panel: { editing: true } }, 'editor'],
    ['parsed link', { detection: link, panel: { parseRequested: true }, parse: parsed }, 'preview'],
    ['Markdown answer', { detection: { content: '# a\n- b', kind: 'markdown' as const } }, 'preview'],
    ['nothing', {}, 'guide'],
  ])('content: %s', (_name, overrides, kind) => {
    expect(view(overrides).content.kind).toBe(kind);
  });

  it.each([
    ['parsed with a platform value', { detection: link, panel: { parseRequested: true }, parse: parsed }, '内容预览 · 来自 kimi', true],
    ['parsed with an empty platform', { detection: link, panel: { parseRequested: true }, parse: { ...parsed, platform: '' } }, '内容预览', true],
    ['editing a parsed link keeps the platform', { detection: link, panel: { parseRequested: true, editing: true }, parse: parsed }, '内容预览 · 来自 kimi', true],
    ['editing', { panel: { editing: true } }, '内容预览 · 手动编辑', false],
    ['plain', {}, '内容预览', false],
  ])('label: %s', (_name, overrides, label, icon) => {
    const v = view(overrides);
    expect(v.previewLabel).toBe(label);
    expect(v.showLinkIcon).toBe(icon);
  });

  it('"清空" is offered for detected content, the editor, or any hand-written text (even blank)', () => {
    expect(view().canClear).toBe(false);
    expect(view({ panel: { manualText: '  ' } }).canClear).toBe(true);
    expect(view({ panel: { editing: true } }).canClear).toBe(true);
    expect(view({ detection: link }).canClear).toBe(true);
  });

  it.each([
    ['a chosen folder under home', 'C:\\Users\\u\\Documents\\Out', null, '~\\Documents\\Out'],
    ['a deeper folder', 'C:\\Users\\u\\Documents\\Projects\\Reports\\Q3', null, '…\\Reports\\Q3'],
    ['the host default', null, '/home/u/Downloads', '/home/u/Downloads'],
    ['nothing known', null, null, '默认下载目录'],
  ])('folder label: %s', (_name, downloadDir, defaultDownloadDir, label) => {
    const v = view({ downloadDir, defaultDownloadDir, panel: { homeDir: 'C:\\Users\\u' } });
    expect(v.folder.label).toBe(label);
    expect(v.folder.full).toBe(downloadDir ?? defaultDownloadDir ?? '默认下载目录');
  });

  it('a 500-character folder keeps to 21 columns', () => {
    const deep = 'D:\\' + Array.from({ length: 80 }, (_, i) => `目录${i}`).join('\\') + '\\' + '很长的最后一级'.repeat(20);
    expect(deep.length).toBeGreaterThan(500);
    const v = view({ downloadDir: deep, panel: { homeDir: 'C:\\Users\\u' } });
    expect(displayWidth(v.folder.label)).toBeLessThanOrEqual(21);
    expect(v.folder.label.startsWith('…\\')).toBe(true);
  });

  it('account: user name, else phone, else nothing; the picture when there is one', () => {
    expect(view({ auth: { userInfo: { username: '小林', phone: '1', avatar: 'https://a/x.png' } } })).toMatchObject({ displayName: '小林', avatar: 'https://a/x.png' });
    expect(view({ auth: { userInfo: { username: '', phone: '138' } } })).toMatchObject({ displayName: '138', avatar: null });
    expect(view({ auth: { userInfo: null } }).displayName).toBe('');
  });

  it('the WeChat copy is off while editing and while there is nothing to convert', () => {
    const answer = { content: '# a\n- b', kind: 'markdown' as const };
    expect(view({ detection: answer }).copyButton.disabled).toBe(false);
    expect(view({ detection: answer, panel: { editing: true, manualText: 'x' } }).copyButton.disabled).toBe(true);
    expect(view().copyButton.disabled).toBe(true);
  });

  it('signing in is asked for only once the stored sign-in is known to be absent', () => {
    expect(view({ auth: { isLoggedIn: false, isChecking: true, token: '' } })).toMatchObject({ verifying: true, signInPrompt: false });
    expect(view({ auth: { isLoggedIn: false, isChecking: false, token: '' } })).toMatchObject({ verifying: false, signInPrompt: true });
  });

  it('format buttons carry the panel\'s labels, "MD" included', () => {
    expect(view().formatButtons.map((button) => button.label)).toEqual(['Word', 'PDF', '图片', 'Excel', 'MD']);
  });
});
