import { describe, expect, it } from 'vitest';
import { INITIAL_CONVERT, type ConvertValue } from '../../service/convert';
import { IDLE_PARSE } from '../../service/linkParse';
import { PlatformTable } from '../../service/sharePlatforms';
import { defaultSettings } from '../../state/settings';
import { describeScreen, folderText, INITIAL_VIEW, type FloatNotifySnapshot } from '../../pages/float-notify/screen';

const platforms = new PlatformTable();
const SAVED = { fileName: 'a.docx', path: '/d/a.docx' };

function snapshot(change: {
  view?: Partial<FloatNotifySnapshot['view']>;
  conversion?: Partial<ConvertValue>;
  parseStatus?: 'idle' | 'loading';
  checking?: boolean;
  loading?: boolean;
  detection?: Partial<FloatNotifySnapshot['detection']>;
  defaultDir?: string | null;
}): FloatNotifySnapshot {
  return {
    view: { ...INITIAL_VIEW, visible: true, ...change.view },
    detection: { content: '# a', kind: 'markdown', hasNew: true, isLive: true, isReady: true, ...change.detection },
    conversion: { ...INITIAL_CONVERT, ...change.conversion },
    parse: { ...IDLE_PARSE, status: change.parseStatus ?? 'idle' },
    auth: { token: 't', isLoggedIn: true, isChecking: change.checking ?? false, userInfo: null },
    settings: { settings: defaultSettings(), defaultDownloadDir: change.defaultDir ?? null, loading: change.loading ?? false, shortcutErrors: {} },
  };
}

describe('float notification screen', () => {
  it.each([
    ['ready, Word', {}, '转为 Word', false],
    ['image format', { view: { format: 'image' as const } }, '转为 图片', false],
    ['an unknown format key', { view: { format: 'docx' as never } }, '转为 Word', false],
    ['converting', { conversion: { status: 'loading' as const } }, '处理中…', true],
    ['parsing a link', { parseStatus: 'loading' as const }, '处理中…', true],
    ['allowance used up', { conversion: { status: 'error' as const, insufficientQuota: true } }, '打开应用', false],
    ['saved (result outranks everything)', { conversion: { status: 'loading' as const, insufficientQuota: true, result: SAVED } }, '已保存', true],
    ['sign-in being checked', { checking: true }, '转为 Word', true],
    ['settings loading', { loading: true }, '转为 Word', true],
  ])('convert button: %s', (_name, change, label, disabled) => {
    const screen = describeScreen(snapshot(change), platforms);
    expect(screen.convertLabel).toBe(label);
    expect(screen.convertDisabled).toBe(disabled);
  });

  it.each([
    // Written as JSON, a newline takes two bytes and a Chinese character three.
    ['just within the limit', '#'.repeat(2 * 1024 * 1024 - 300), false],
    ['over the limit', '#'.repeat(2 * 1024 * 1024 + 1), true],
    ['Chinese over the limit in bytes, far within it in characters', '中'.repeat(800_000), true],
    ['line breaks that double in the request', '\n'.repeat(1_100_000), true],
  ])('an answer %s is offered only when the service takes it', (_name, content, tooLong) => {
    const screen = describeScreen(snapshot({ detection: { content } }), platforms);
    expect(screen.message).toBe(tooLong ? '内容过长（最多 2 MB），请分段转换' : '检测到 AI 回答，可转换为文档');
    expect(screen.convertDisabled).toBe(tooLong);
  });

  it('names the arrow by what it will do and shows the countdown only until engaged', () => {
    expect(describeScreen(snapshot({ view: { countdown: 3 } }), platforms)).toMatchObject({ arrowLabel: '展开快捷转换选项', countdown: '3s', quick: null });
    expect(describeScreen(snapshot({ view: { expanded: true, engaged: true } }), platforms)).toMatchObject({ arrowLabel: '收起快捷转换选项', countdown: null });
  });

  it.each([
    ['an answer', { kind: 'markdown' as const, content: '# a' }, '检测到 AI 回答，可转换为文档'],
    ['a Kimi link', { kind: 'link' as const, content: 'https://www.kimi.com/share/x' }, '检测到 Kimi 分享链接，可解析转换'],
    ['a link of no known platform', { kind: 'link' as const, content: 'https://example.com/share/x' }, '检测到 AI 分享链接，可解析转换'],
  ])('message for %s', (_name, detection, message) => {
    expect(describeScreen(snapshot({ detection }), platforms).message).toBe(message);
  });

  it('shows the result view only without an error; the options view carries the error and the busy state', () => {
    const result = describeScreen(snapshot({ view: { expanded: true }, conversion: { result: SAVED } }), platforms);
    expect(result.quick).toMatchObject({ kind: 'result', fileLabel: 'a.docx', fileName: 'a.docx' });
    const withError = describeScreen(snapshot({ view: { expanded: true, localError: '可用次数不足，请打开应用处理' }, conversion: { result: SAVED } }), platforms);
    expect(withError.quick).toMatchObject({ kind: 'options', error: '可用次数不足，请打开应用处理', disabled: false });
    const busy = describeScreen(snapshot({ view: { expanded: true }, conversion: { status: 'loading', error: null } }), platforms);
    expect(busy.quick).toMatchObject({ kind: 'options', disabled: true, error: null });
  });

  it.each([
    ['a short name', '季度报告.docx', '季度报告.docx'],
    ['a long Chinese name keeps its extension', '关于二零二五年度第三季度全国各地区销售业绩的详细分析与展望报告.docx', '关于二零二五年度第三…的详细分析与展望报告.docx'],
    ['an 11-character extension counts as name', 'report-of-the-quarter-final-version.abcdefghijk', 'report-of-the-quarter-f…al-version.abcdefghijk'],
  ])('result file name: %s', (_name, fileName, label) => {
    const screen = describeScreen(snapshot({ view: { expanded: true }, conversion: { result: { fileName, path: '/d/' + fileName } } }), platforms);
    expect(screen.quick).toMatchObject({ kind: 'result', fileLabel: label, fileName });
  });

  it.each([
    ['/picked', '/home/u/Downloads', '/picked'],
    [null, '/home/u/Downloads', '/home/u/Downloads'],
    [null, null, '默认下载目录'],
  ])('folder text for %j with default %j', (saveDir, defaultDir, text) => {
    expect(folderText(saveDir, defaultDir)).toBe(text);
  });
});
