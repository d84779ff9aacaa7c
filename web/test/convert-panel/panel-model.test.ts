import { afterEach, describe, expect, it, vi } from 'vitest';
import { assembleConversation, type Segment } from '../../service/conversation';
import { jsonAnswer } from '../support/fakeHost';
import { DEEPSEEK_LINK, FILE_URL, panelFixture, SEGMENTS, flush, type PanelFixture } from './support';

const ANSWER = '# 周报\n\n- 本周完成\n- 下周计划';

function formatPhases(view: ReturnType<ReturnType<typeof panelFixture>['view']>) {
  return Object.fromEntries(view.formatButtons.map((button) => [button.key, button.phase]));
}

afterEach(() => vi.useRealTimers());

describe('convert panel: link parsing', () => {
  it('a live share link is parsed at once; the label names the raw platform value', async () => {
    const panel = panelFixture();
    await panel.start();
    await panel.detect(DEEPSEEK_LINK, 'link');

    expect(panel.fake.requestsTo('/v11/extract-url').map((r) => r.json())).toEqual([{ url: DEEPSEEK_LINK }]);
    const view = panel.view();
    expect(view.content.kind).toBe('preview');
    expect(view.previewLabel).toBe('内容预览 · 来自 deepseek');
    expect(view.modes).toEqual(['assistantOnly', 'fullConversation', 'withCot']);
    expect(view.showModeBar).toBe(true);
    expect(view.workText).toBe('## 周报\n\n- 本周完成');
    expect(view.canConvert).toBe(true);
  });

  it('a link found at start-up waits for "解析链接"; "auto-parse-link" starts it too', async () => {
    const panel = panelFixture({ latest: { content: `看这个 ${DEEPSEEK_LINK}`, kind: 'link' } });
    await panel.start();
    expect(panel.view().content).toEqual({ kind: 'linkPending', link: DEEPSEEK_LINK });
    expect(panel.view().canConvert).toBe(false);
    expect(panel.fake.requestsTo('/v11/extract-url')).toHaveLength(0);

    panel.model.requestParse();
    await flush(30);
    expect(panel.fake.requestsTo('/v11/extract-url')).toHaveLength(1);
    expect(panel.view().content.kind).toBe('preview');

    const other = panelFixture({ latest: { content: DEEPSEEK_LINK, kind: 'link' } });
    await other.start();
    other.fake.emitHostEvent('auto-parse-link', null);
    await flush(30);
    expect(other.fake.requestsTo('/v11/extract-url')).toHaveLength(1);
  });

  it('shows the parse error, or "链接解析失败" when the service gives no text', async () => {
    const panel = panelFixture();
    panel.routes['/v11/extract-url'] = () => jsonAnswer({ success: false, message: '该链接已失效' });
    await panel.start();
    await panel.detect(DEEPSEEK_LINK, 'link');
    expect(panel.view().content).toEqual({ kind: 'parseError', text: '该链接已失效' });
    expect(panel.view().previewLabel).toBe('内容预览');

    panel.routes['/v11/extract-url'] = () => jsonAnswer({ success: false, message: '' });
    await panel.detect('https://chat.deepseek.com/share/other', 'link');
    expect(panel.view().content).toEqual({ kind: 'parseError', text: '链接解析失败' });
  });

  it('choosing a view replaces hand-edited text with the newly assembled conversation', async () => {
    const panel = panelFixture();
    await panel.start();
    await panel.detect(DEEPSEEK_LINK, 'link');
    panel.model.startEditing();
    panel.model.setManualText('我改过的文字');
    panel.model.chooseMode('fullConversation');

    const expected = assembleConversation(SEGMENTS as Segment[], 'fullConversation', 'DeepSeek');
    expect(panel.view().panel.manualText).toBe(expected);
    expect(panel.view().workText).toBe(expected);
    expect(expected).toContain('### 我：');

    // Without hand-edited text the view changes and nothing is written by hand.
    panel.model.finishEditing();
    panel.model.clear();
    await panel.detect(DEEPSEEK_LINK + '2', 'link');
    panel.model.chooseMode('withCot');
    expect(panel.view().panel.manualText).toBe('');
    expect(panel.view().workText).toContain('```thinking');
  });

  it('a view not offered by the result falls back to the answers only', async () => {
    const panel = panelFixture();
    panel.routes['/v11/extract-url'] = () =>
      jsonAnswer({ success: true, data: { markdown: '# md', platform: '', segments: [{ type: 'assistant', content: '只有回答' }] } });
    await panel.start();
    panel.model.chooseMode('withCot');
    await panel.detect(DEEPSEEK_LINK, 'link');
    const view = panel.view();
    expect(view.effectiveMode).toBe('assistantOnly');
    expect(view.showModeBar).toBe(false);
    expect(view.workText).toBe('只有回答');
    expect(view.previewLabel).toBe('内容预览');
  });
});

describe('convert panel: converting', () => {
  it('converts the work text with the chosen template and folder; only the pressed button changes', async () => {
    const panel = panelFixture({ settings: { downloadDir: 'D:\\导出' } });
    let answer!: (value: unknown) => void;
    panel.routes['/v11/convert-to-pdf'] = () => new Promise((resolve) => (answer = resolve as typeof answer));
    await panel.start();
    await panel.detect(ANSWER, 'markdown');
    panel.model.openPicker();
    panel.model.selectTemplate({ type: 'official', id: 'o1' });
    panel.model.pressFormat('pdf');
    await flush(30);

    let view = panel.view();
    expect(formatPhases(view)).toEqual({ word: 'idle', pdf: 'loading', image: 'idle', excel: 'idle', md: 'idle' });
    expect(view.formatButtons.every((button) => button.disabled)).toBe(true);
    expect(panel.fake.requestsTo('/v11/convert-to-pdf')[0].json()).toEqual({ answer: ANSWER, channel: 'desktop', templateId: 'o1' });

    // A second press while it runs starts nothing.
    panel.model.pressFormat('word');
    panel.model.convertTo('word');
    expect(panel.fake.requestsTo('/v11/convert-to-word')).toHaveLength(0);

    answer(jsonAnswer({ success: true, data: { url: 'https://files.test/out/a.pdf' } }));
    await flush(30);
    view = panel.view();
    expect(formatPhases(view).pdf).toBe('done');
    expect(view.convert.result).toEqual({ fileName: 'a.pdf', path: 'D:\\导出/a.pdf' });
    expect(panel.fake.savedDownloads[0].downloadDir).toBe('D:\\导出');
  });

  it.each([
    ['signed out', { signedIn: false }, ANSWER],
    ['nothing to convert', {}, null],
  ])('format buttons do nothing when %s', async (_name, options, detected) => {
    const panel = panelFixture(options);
    await panel.start();
    if (detected) await panel.detect(detected, 'markdown');
    expect(panel.view().formatButtons.every((button) => button.disabled)).toBe(true);
    panel.model.pressFormat('word');
    await flush();
    expect(panel.fake.requestsTo('/v11/convert-to-word')).toHaveLength(0);
  });

  it('text finished by hand converts also when nothing was detected', async () => {
    const panel = panelFixture();
    await panel.start();
    panel.model.startEditing();
    expect(panel.view().canConvert).toBe(false); // blank text
    panel.model.setManualText('  手写的内容  ');
    panel.model.finishEditing();
    expect(panel.view().content.kind).toBe('preview');
    panel.model.pressFormat('md');
    await flush(30);
    expect(panel.fake.requestsTo('/v11/convert-to-md')[0].json().answer).toBe('  手写的内容  ');
  });

  it('the error line resets the conversion; a used-up allowance resets it and tells the user', async () => {
    const panel = panelFixture();
    panel.routes['/v11/convert-to-word'] = () => jsonAnswer({ success: false, message: '内容过长' });
    await panel.start();
    await panel.detect(ANSWER, 'markdown');
    panel.model.pressFormat('word');
    await flush(30);
    expect(panel.view().convert.error).toBe('内容过长');
    panel.model.dismissError();
    expect(panel.view().convert.status).toBe('idle');
    expect(panel.view().panel.selectedFormat).toBeNull();

    panel.routes['/v11/convert-to-word'] = () => jsonAnswer({ success: false, code: 4003 });
    panel.model.pressFormat('word');
    await flush(30);
    const view = panel.view();
    expect(view.convert).toMatchObject({ status: 'idle', insufficientQuota: false, error: null });
    expect(view.panel.selectedFormat).toBeNull();
    expect(view.panel.quotaUsedUp).toBe(true);
  });

  it('a download issue can be retried or opened in the browser', async () => {
    const panel = panelFixture();
    let fileAnswers = 0;
    panel.routes['/out/%E5%91%A8%E6%8A%A5.docx'] = () => (++fileAnswers === 1 ? { status: 500, body: 'x' } : { body: 'ok' });
    await panel.start();
    await panel.detect(ANSWER, 'markdown');
    panel.model.pressFormat('word');
    await flush(30);
    expect(panel.view().convert).toMatchObject({ error: '文件已生成，但下载失败', downloadIssue: { url: FILE_URL } });

    panel.model.openIssueInBrowser();
    await flush();
    expect(panel.fake.callsOf('shell.open').map((call) => call.args)).toEqual([{ path: FILE_URL }]);

    panel.model.retryDownload();
    await flush(30);
    expect(panel.view().convert).toMatchObject({ status: 'success', downloadIssue: null, error: null });
    expect(panel.view().convert.result?.fileName).toBe('周报.docx');
  });

  it('the result card closes by itself after 60 s, or earlier by its button; open and reveal use its path', async () => {
    const panel = panelFixture();
    await panel.start();
    await panel.detect(ANSWER, 'markdown');
    vi.useFakeTimers();
    panel.model.pressFormat('word');
    await flush(30);
    const result = panel.view().convert.result!;
    expect(result.fileName).toBe('周报.docx');

    panel.model.openResultFile();
    panel.model.revealResultFile();
    await flush();
    expect(panel.fake.callsOf('open_path')[0].args).toEqual({ path: result.path });
    expect(panel.fake.callsOf('reveal_path')[0].args).toEqual({ path: result.path });

    vi.advanceTimersByTime(59_999);
    expect(panel.view().convert.result).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(panel.view().convert.result).toBeNull();

    vi.useRealTimers();
    panel.model.pressFormat('word');
    await flush(30);
    expect(panel.view().convert.result).not.toBeNull();
    panel.model.closeResult();
    expect(panel.view().convert.result).toBeNull();
  });
});

describe('convert panel: shortcuts', () => {
  it('while signed out it opens the sign-in overlay and converts nothing', async () => {
    const panel = panelFixture({ signedIn: false });
    await panel.start();
    await panel.detect(ANSWER, 'markdown');
    panel.fake.emitHostEvent('convert-shortcut', 'word');
    await flush(30);
    expect(panel.overlays).toEqual([['login', null]]);
    expect(panel.fake.requestsTo('/v11/convert-to-word')).toHaveLength(0);
  });

  it('converts what the panel holds; a shortcut during a conversion is ignored', async () => {
    const panel = panelFixture();
    await panel.start();
    await panel.detect(ANSWER, 'markdown');
    panel.fake.emitHostEvent('convert-shortcut', 'md');
    panel.fake.emitHostEvent('convert-shortcut', 'pdf');
    await flush(30);
    expect(panel.fake.requestsTo('/v11/convert-to-md')).toHaveLength(1);
    expect(panel.fake.requestsTo('/v11/convert-to-pdf')).toHaveLength(0);
  });

  it('an unparsed link is parsed first and converted as soon as the parse succeeds', async () => {
    const panel = panelFixture({ latest: { content: DEEPSEEK_LINK, kind: 'link' } });
    await panel.start();
    panel.fake.emitHostEvent('convert-shortcut', 'pdf');
    await flush(40);
    expect(panel.fake.requestsTo('/v11/extract-url')).toHaveLength(1);
    const sent = panel.fake.requestsTo('/v11/convert-to-pdf');
    expect(sent.map((request) => request.json().answer)).toEqual(['## 周报\n\n- 本周完成']);
    expect(panel.view().panel.pendingFormat).toBeNull();
  });

  it('a shortcut during a live parse waits for it', async () => {
    const panel = panelFixture();
    let answer!: (value: unknown) => void;
    panel.routes['/v11/extract-url'] = () => new Promise((resolve) => (answer = resolve as typeof answer));
    await panel.start();
    await panel.detect(DEEPSEEK_LINK, 'link');
    expect(panel.view().content.kind).toBe('parsing');
    panel.fake.emitHostEvent('convert-shortcut', 'word');
    await flush(30);
    expect(panel.view().panel.pendingFormat).toBe('word');
    answer(jsonAnswer({ success: true, data: { markdown: '整段', platform: 'kimi' } }));
    await flush(40);
    expect(panel.fake.requestsTo('/v11/convert-to-word').map((r) => r.json().answer)).toEqual(['整段']);
  });

  it('a waiting shortcut is dropped when the parse fails', async () => {
    const panel = panelFixture({ latest: { content: DEEPSEEK_LINK, kind: 'link' } });
    panel.routes['/v11/extract-url'] = () => ({ status: 502, body: 'bad' });
    await panel.start();
    panel.fake.emitHostEvent('convert-shortcut', 'word');
    await flush(40);
    expect(panel.view().content).toEqual({ kind: 'parseError', text: '解析失败，请稍后重试' });
    expect(panel.view().panel.pendingFormat).toBeNull();
    expect(panel.fake.requestsTo('/v11/convert-to-word')).toHaveLength(0);
  });
});

describe('convert panel: editing and clearing', () => {
  it('"清空" while editing empties the text and stays in the editor; outside editing it forgets the detection', async () => {
    const panel = panelFixture();
    await panel.start();
    await panel.detect(ANSWER, 'markdown');
    panel.model.startEditing();
    expect(panel.view().panel.manualText).toBe(ANSWER);
    expect(panel.view().previewLabel).toBe('内容预览 · 手动编辑');
    expect(panel.view().editTool).toBe('finish');

    panel.model.clear();
    let view = panel.view();
    expect(view.panel.editing).toBe(true);
    expect(view.panel.manualText).toBe('');
    expect(view.detection.content).toBe(ANSWER);
    expect(view.canClear).toBe(true);

    panel.model.finishEditing();
    view = panel.view();
    expect(view.content.kind).toBe('preview');
    expect(view.workText).toBe(ANSWER);
    panel.model.clear();
    view = panel.view();
    expect(view.detection.content).toBe('');
    expect(view.content.kind).toBe('guide');
    expect(view.canClear).toBe(false);
    expect(view.editTool).toBeNull();
  });

  it('a new detection waits beside hand-edited text until "新内容" takes it', async () => {
    const panel = panelFixture();
    panel.routes['/v11/convert-to-word'] = () => jsonAnswer({ success: false, message: '内容过长' });
    await panel.start();
    await panel.detect(ANSWER, 'markdown');
    panel.model.pressFormat('word');
    await flush(30);
    expect(panel.view().convert.error).toBe('内容过长');
    panel.model.startEditing();
    panel.model.setManualText('手写');
    await panel.detect('# 新的\n\n- 一\n- 二', 'markdown');
    let view = panel.view();
    expect(view.panel).toMatchObject({ editing: true, manualText: '手写' });
    expect(view.workText).toBe('手写');
    expect(view.newContentWaiting).toBe(true);
    expect(view.detection.content).toBe(ANSWER);

    // A link copied meanwhile waits too: the editor stays, nothing is parsed.
    await panel.detect(DEEPSEEK_LINK, 'link');
    view = panel.view();
    expect(view.content.kind).toBe('editor');
    expect(panel.fake.requestsTo('/v11/extract-url')).toHaveLength(0);

    panel.model.takeNewContent();
    await flush(30);
    view = panel.view();
    expect(view.panel).toMatchObject({ editing: false, manualText: '', pendingFormat: null, selectedFormat: null });
    expect(view.newContentWaiting).toBe(false);
    expect(view.isLink).toBe(true);
    expect(view.workText).toContain('本周完成');
    expect(view.convert).toMatchObject({ status: 'idle', error: null });
  });

  it.each([
    ['the editor opened on the detected text, unchanged', (panel: PanelFixture) => panel.model.startEditing()],
    ['the editor opened from the guide, still empty', (panel: PanelFixture) => { panel.model.clear(); panel.model.startEditing(); }],
  ])('a new detection replaces %s', async (_name, open) => {
    const panel = panelFixture();
    await panel.start();
    await panel.detect(ANSWER, 'markdown');
    open(panel);
    await panel.detect('# 新的\n\n- 一\n- 二', 'markdown');
    expect(panel.view()).toMatchObject({ newContentWaiting: false, workText: '# 新的\n\n- 一\n- 二' });
    expect(panel.view().panel.editing).toBe(false);
  });

  it('text finished by hand also waits, and the same detection copied again just ends the wait', async () => {
    const panel = panelFixture();
    await panel.start();
    await panel.detect(ANSWER, 'markdown');
    panel.model.startEditing();
    panel.model.setManualText(ANSWER + '\n\n补充一句');
    panel.model.finishEditing();
    await panel.detect('# 别的\n\n- 一\n- 二', 'markdown');
    expect(panel.view()).toMatchObject({ newContentWaiting: true, workText: ANSWER + '\n\n补充一句' });
    await panel.detect(ANSWER, 'markdown');
    expect(panel.view()).toMatchObject({ newContentWaiting: false, workText: ANSWER + '\n\n补充一句' });
  });

  it('"清空" can be undone: the hand-edited text, the editor and the detection come back', async () => {
    const panel = panelFixture();
    await panel.start();
    await panel.detect(ANSWER, 'markdown');
    panel.model.startEditing();
    panel.model.setManualText('手写的长文');
    panel.model.finishEditing();
    panel.model.clear();
    expect(panel.view()).toMatchObject({ workText: '', canUndoClear: true });
    expect(panel.view().content.kind).toBe('guide');
    panel.model.undoClear();
    await flush(30);
    let view = panel.view();
    expect(view).toMatchObject({ workText: '手写的长文', canUndoClear: false, newContentWaiting: false });
    expect(view.detection.content).toBe(ANSWER);

    // Cleared inside the editor, and undone after something new was copied: the text comes back
    // and the new detection waits beside it.
    panel.model.startEditing();
    panel.model.clear();
    expect(panel.view().panel).toMatchObject({ editing: true, manualText: '' });
    await panel.detect('# 别的\n\n- 一\n- 二', 'markdown');
    panel.model.undoClear();
    view = panel.view();
    expect(view.panel).toMatchObject({ editing: true, manualText: '手写的长文' });
    expect(view.newContentWaiting).toBe(true);
  });

  it.each([
    ['the stored sign-in holds', () => jsonAnswer({ success: true, data: { id: 7, username: '小林' } }), [], 1],
    ['the stored sign-in is refused', () => jsonAnswer({}, 401), [['login', null]], 0],
  ])('a shortcut pressed while the stored sign-in is checked waits for it: %s', async (_name, verdict, overlays, conversions) => {
    const panel = panelFixture({ latest: { content: ANSWER, kind: 'markdown' } });
    let answer = () => undefined as void;
    panel.routes['/v11/get-user-info'] = () => new Promise((resolve) => (answer = () => resolve(verdict())));
    panel.routes['/v11/refresh-token'] = () => jsonAnswer({}, 401);
    await panel.start();
    expect(panel.view().auth.isChecking).toBe(true);
    panel.model.onShortcut('word');
    await flush(30);
    expect(panel.overlays).toEqual([]);
    answer();
    await flush(60);
    expect(panel.overlays).toEqual(overlays);
    expect(panel.fake.requestsTo('/v11/convert-to-word')).toHaveLength(conversions);
  });

  it.each([
    ['a file that moved', 'open_path', '/d/周报.docx: No such file or directory', '找不到该文件，它可能已被移动或删除'],
    ['a file no program opens', 'open_path', 'no application is registered for this file', '无法打开该文件：没有可以打开这种文件的程序'],
    ['a folder that cannot be shown', 'reveal_path', 'the file manager refused', '无法打开所在文件夹'],
  ])('opening %s says so on the result card', async (_name, command, hostError, shown) => {
    const panel = panelFixture();
    panel.fake.command(command, () => {
      throw hostError;
    });
    await panel.start();
    await panel.detect(ANSWER, 'markdown');
    panel.model.pressFormat('word');
    await flush(30);
    expect(panel.view().convert.result).not.toBeNull();
    await (command === 'open_path' ? panel.model.openResultFile() : panel.model.revealResultFile());
    expect(panel.view().panel.openError).toBe(shown);
    panel.model.closeResult();
    expect(panel.view().panel.openError).toBeNull();
  });

  it('text larger than the service converts turns the formats off and says so', async () => {
    const panel = panelFixture();
    await panel.start();
    await panel.detect('# 长文\n\n- 一\n- 二\n\n' + '中'.repeat(800_000), 'markdown');
    expect(panel.view()).toMatchObject({ tooLong: true, canConvert: true });
    expect(panel.view().formatButtons.every((b) => b.disabled)).toBe(true);
    panel.model.onShortcut('word');
    await flush(30);
    expect(panel.fake.requestsTo('/v11/convert-to-word')).toHaveLength(0);
    expect(panel.view().convert.error).toBe('内容过长（最多 2 MB），请分段转换');
  });

  it('"清空" during a conversion abandons it: its answer lands nowhere', async () => {
    const panel = panelFixture();
    let release = () => undefined as void;
    panel.routes['/v11/convert-to-word'] = () =>
      new Promise((resolve) => (release = () => resolve(jsonAnswer({ success: true, data: { url: FILE_URL } }))));
    await panel.start();
    await panel.detect(ANSWER, 'markdown');
    panel.model.pressFormat('word');
    await flush(30);
    expect(panel.view().converting).toBe(true);
    panel.model.clear();
    await panel.detect('# 新的\n\n- 一\n- 二', 'markdown');
    panel.model.pressFormat('pdf');
    release();
    await flush(30);
    const view = panel.view();
    expect(view.formatButtons.map((b) => b.phase)).toEqual(['idle', 'done', 'idle', 'idle', 'idle']);
    expect(view.convert.result?.fileName).toBe('a.pdf');
    expect(panel.fake.savedDownloads.map((d) => d.fileName)).toEqual(['a.pdf']);
  });

  it('the guide lists the platforms of the page\'s table', async () => {
    const panel = panelFixture();
    await panel.start();
    expect(panel.view().content.kind).toBe('guide');
    expect(panel.view().panel.platformNames.slice(0, 3)).toEqual(['DeepSeek', '豆包', 'Kimi']);
    panel.services.client.platforms.rows.set([{ host: 'x.test', platform: 'x', name: '新平台' }]);
    expect(panel.view().panel.platformNames).toEqual(['新平台']);
  });
});

describe('convert panel: folder and update', () => {
  it('the folder button asks with the current folder and stores the answer; a cancel changes nothing', async () => {
    const panel = panelFixture({ settings: { downloadDir: 'C:\\Users\\u\\Documents\\Out' } });
    await panel.start();
    expect(panel.view().folder).toEqual({ full: 'C:\\Users\\u\\Documents\\Out', label: '~\\Documents\\Out' });

    await panel.model.chooseFolder();
    expect(panel.fake.callsOf('select_download_dir')[0].args).toEqual({ currentDir: 'C:\\Users\\u\\Documents\\Out' });
    expect(panel.view().folder.full).toBe('C:\\Users\\u\\Documents\\Out');

    panel.fake.command('select_download_dir', () => 'C:\\Users\\u\\Documents\\Projects\\2024\\Quarterly Reports');
    await panel.model.chooseFolder();
    await flush();
    expect(panel.fake.saved('settings.json').downloadDir).toBe('C:\\Users\\u\\Documents\\Projects\\2024\\Quarterly Reports');
    expect(panel.view().folder.label).toBe('…\\Quarterly Reports');
  });

  it('an update found before the page listened is offered; a failed install says so and can be retried', async () => {
    const panel = panelFixture({ pendingUpdate: '1.0.5' });
    let fail!: (error: string) => void;
    panel.fake.command('install_update', () => new Promise((_resolve, reject) => (fail = reject)));
    await panel.start();
    expect(panel.view().panel.update).toEqual({ version: '1.0.5', phase: 'available', error: null });

    void panel.model.installUpdate();
    await flush();
    expect(panel.view().panel.update?.phase).toBe('installing');
    void panel.model.installUpdate(); // pressed again while installing: ignored
    await flush();
    expect(panel.fake.callsOf('install_update')).toHaveLength(1);
    const event = panel.fake.usageEvents().find((e) => e.event === 'desktop_update_install');
    expect(event?.properties.version).toBe('1.0.5');

    fail('Download request failed with status: 404');
    await flush();
    expect(panel.view().panel.update).toEqual({ version: '1.0.5', phase: 'available', error: '更新下载失败，请稍后重试' });

    void panel.model.installUpdate();
    await flush();
    expect(panel.view().panel.update).toMatchObject({ phase: 'installing', error: null });
  });

  it('where the package manager owns the program, a failed install shows how to update', async () => {
    const panel = panelFixture({ pendingUpdate: '1.0.5' });
    const text = '发现新版本 v1.0.5。Quorvix 由系统的软件包管理器安装，请在终端运行 sudo apt update && sudo apt install quorvix 更新';
    panel.fake.command('install_update', () => Promise.reject(text));
    await panel.start();
    void panel.model.installUpdate();
    await flush();
    expect(panel.view().panel.update).toEqual({ version: '1.0.5', phase: 'available', error: text });
  });

  it('"update-available" offers the announced version; a failing start-up question is ignored', async () => {
    const panel = panelFixture();
    panel.fake.command('get_pending_update', () => {
      throw 'updater not ready';
    });
    await panel.start();
    expect(panel.view().panel.update).toBeNull();
    panel.fake.emitHostEvent('update-available', '2.0.0');
    await flush();
    expect(panel.view().panel.update).toEqual({ version: '2.0.0', phase: 'available', error: null });
  });
});

describe('convert panel: templates', () => {
  it('deleting the selected user template falls back to the default and reloads the list', async () => {
    const panel = panelFixture();
    const reloads: Event[] = [];
    panel.notices.addEventListener('quorv:templates-updated', (event) => reloads.push(event));
    let answer!: (value: unknown) => void;
    panel.routes['/v11/delete-word-template'] = () => new Promise((resolve) => (answer = resolve as typeof answer));
    await panel.start();
    panel.model.openPicker();
    panel.model.selectTemplate({ type: 'user', id: 11 });
    expect(panel.view().templateName).toBe('周报模板');

    panel.model.openPicker();
    panel.model.toggleManage();
    panel.model.askDelete(11, '周报模板');
    const deleting = panel.model.confirmDelete();
    await flush();
    expect(panel.view().panel.picker).toMatchObject({ deleting: true, confirm: { id: 11, title: '周报模板' } });
    panel.model.cancelDelete(); // both buttons are disabled meanwhile
    expect(panel.view().panel.picker.confirm).not.toBeNull();

    answer(jsonAnswer({ success: true }));
    await deleting;
    await flush(30);
    expect(panel.fake.requestsTo('/v11/delete-word-template')[0].json()).toEqual({ template_id: 11 });
    expect(panel.view().panel.picker).toMatchObject({ confirm: null, deleting: false, deleteFailed: false });
    expect(panel.view().templateName).toBe('默认模板');
    expect(reloads).toHaveLength(1);
  });

  it('a refused delete keeps the selection and says so', async () => {
    const panel = panelFixture();
    panel.routes['/v11/delete-word-template'] = () => jsonAnswer({ success: false });
    await panel.start();
    panel.model.selectTemplate({ type: 'user', id: 11 });
    panel.model.openPicker();
    panel.model.askDelete(11, '周报模板');
    await panel.model.confirmDelete();
    expect(panel.view().panel.picker).toMatchObject({ confirm: null, deleteFailed: true });
    expect(panel.view().templateName).toBe('周报模板');
  });

  it('the picker is not offered while signed out; the editor opens with an id or null', async () => {
    const panel = panelFixture({ signedIn: false });
    await panel.start();
    panel.model.openPicker();
    expect(panel.view().panel.pickerOpen).toBe(false);
    panel.model.openTemplateEditor(null);
    panel.model.openTemplateEditor(11);
    panel.model.openAccount();
    expect(panel.overlays).toEqual([
      ['templateEditor', null],
      ['templateEditor', 11],
      ['login', null],
    ]);
  });
});

describe('convert panel: WeChat copy', () => {
  it('shows the outcome for 2 s after the last copy; nothing happens without a preview', async () => {
    const panel = panelFixture();
    await panel.start();
    await panel.detect(ANSWER, 'markdown');
    await panel.model.copyForWeChat(null);
    expect(panel.copies).toHaveLength(0);

    vi.useFakeTimers();
    const preview = document.createElement('div');
    await panel.model.copyForWeChat(preview);
    expect(panel.view().copyButton).toMatchObject({ text: '已复制', copied: true });
    vi.advanceTimersByTime(1500);
    panel.failCopies(true);
    await panel.model.copyForWeChat(preview);
    expect(panel.view().copyButton).toMatchObject({ text: '复制失败', copied: false });
    vi.advanceTimersByTime(1999);
    expect(panel.view().copyButton.text).toBe('复制失败');
    vi.advanceTimersByTime(1);
    expect(panel.view().copyButton.text).toBe('公众号');
  });
});
