import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { describeScreen } from '../../pages/float-notify/screen';
import { ANSWER, DEEPSEEK_LINK, FILE_URL, flush, jsonAnswer, setupFloat } from './support';

type Setup = Awaited<ReturnType<typeof setupFloat>>;

const screenOf = (t: Setup) => describeScreen(t.snapshot(), t.services.client.platforms);

/** Advances the fake clock step by step, letting the bridge answer in between. */
async function wait(ms: number, step = 250): Promise<void> {
  for (let passed = 0; passed < ms; passed += step) {
    await vi.advanceTimersByTimeAsync(Math.min(step, ms - passed));
    await flush(5);
  }
}

/** A promise the test settles by hand, to hold an answer back. */
function gate<T>() {
  let open!: (value: T) => void;
  const promise = new Promise<T>((resolve) => (open = resolve));
  return { promise, open };
}

describe('float notification: showing and counting down', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
  afterEach(() => vi.useRealTimers());

  it('draws nothing until a detection, then counts down from 5 and closes itself at 0', async () => {
    const t = await setupFloat();
    expect(t.view().visible).toBe(false);
    await t.detect(ANSWER);
    expect(t.view()).toMatchObject({ visible: true, countdown: 5, engaged: false, expanded: false });
    expect(screenOf(t).countdown).toBe('5s');
    expect(t.expandCalls()).toEqual([{ expanded: false, preservePosition: false }]);

    await wait(3000);
    expect(screenOf(t).countdown).toBe('2s');
    await wait(2000);
    expect(t.view().countdown).toBe(0);
    await flush(20);
    expect(t.view().visible).toBe(false);
    expect(t.win.visible).toBe(false);
    expect(t.services.detection.state.get().hasNew).toBe(false);
    // Collapsed first, then hidden.
    const order = t.fake.calls.map((c) => c.cmd).filter((cmd) => cmd === 'set_float_notify_expanded' || cmd === 'window.hide');
    expect(order.slice(-2)).toEqual(['set_float_notify_expanded', 'window.hide']);
  });

  it('pauses while hovered and resumes from the same second; any action removes the countdown for good', async () => {
    const t = await setupFloat();
    await t.detect(ANSWER);
    await wait(3000);
    t.model.pointerEnter();
    await wait(10_000);
    expect(t.view()).toMatchObject({ visible: true, countdown: 2 });
    t.model.pointerLeave();
    await wait(1000);
    expect(t.view().countdown).toBe(1);

    t.model.toggleExpanded();
    expect(screenOf(t).countdown).toBeNull();
    await wait(10_000);
    expect(t.view()).toMatchObject({ visible: true, engaged: true, countdown: 1 });
  });

  it('a second detection while shown starts over: countdown, format and folder from the settings, no error', async () => {
    const t = await setupFloat({
      settings: { quickFormat: 'pdf', downloadDir: '/home/u/Docs' },
      service: { convert: () => jsonAnswer({ success: false, message: '服务繁忙' }) },
    });
    await t.detect(ANSWER);
    t.model.chooseFormat('excel'); // stored as the setting too
    await flush();
    await t.services.settings.setQuickFormat('pdf'); // the settings panel puts it back
    t.model.pressConvert();
    await flush(40);
    expect(t.view()).toMatchObject({ engaged: true, expanded: true, format: 'excel', formatChosen: true });
    expect(screenOf(t).quick).toMatchObject({ error: '服务繁忙' });

    await t.detect('# 另一个回答\n\n- 甲\n- 乙');
    expect(t.view()).toMatchObject({
      visible: true,
      countdown: 5,
      engaged: false,
      expanded: false,
      format: 'pdf',
      saveDir: '/home/u/Docs',
      formatChosen: false,
      localError: null,
    });
    expect(t.snapshot().conversion).toMatchObject({ status: 'idle', error: null, result: null });
    expect(screenOf(t).countdown).toBe('5s');
  });

  it('the same answer copied again is shown again after it closed', async () => {
    const t = await setupFloat();
    await t.detect(ANSWER);
    await t.model.close();
    expect(t.view().visible).toBe(false);
    await t.detect(ANSWER);
    expect(t.view()).toMatchObject({ visible: true, countdown: 5 });
  });

  it('closes at start when the start-up query found nothing the page accepts', async () => {
    const t = await setupFloat({ latest: { content: 'plain words, no markdown', kind: 'markdown' } });
    expect(t.view().visible).toBe(false);
    expect(t.startCalls.filter((c) => c.cmd === 'window.hide')).toHaveLength(1);
    expect(t.startCalls.filter((c) => c.cmd === 'set_float_notify_expanded').map((c) => c.args)).toEqual([
      { expanded: false, preservePosition: false },
    ]);
  });

  it('shows a detection found by the start-up query, even when the screen loads after it', async () => {
    const t = await setupFloat({ latest: { content: ANSWER, kind: 'markdown' } });
    expect(t.view()).toMatchObject({ visible: true, countdown: 5 });
    expect(t.startCalls.filter((c) => c.cmd === 'window.hide')).toHaveLength(0);
  });
});

describe('float notification: quick options', () => {
  it('opens expanded when the setting is on', async () => {
    const t = await setupFloat({ settings: { showQuickOptions: true } });
    await t.detect(ANSWER);
    expect(t.view().expanded).toBe(true);
    expect(t.expandCalls()).toEqual([{ expanded: true, preservePosition: false }]);
  });

  it('follows the setting while untouched, and no longer once the user acted', async () => {
    const t = await setupFloat();
    await t.detect(ANSWER);
    t.fake.emitHostEvent('quick-options-setting-changed', { enabled: true });
    await flush();
    expect(t.view().expanded).toBe(true);
    // A payload without a boolean counts as off.
    t.fake.emitHostEvent('quick-options-setting-changed', { enabled: 'yes' });
    await flush();
    expect(t.view().expanded).toBe(false);
    expect(t.expandCalls().map((a) => a.expanded)).toEqual([false, true, false]);

    t.model.toggleExpanded();
    await flush();
    expect(t.view()).toMatchObject({ expanded: true, engaged: true });
    t.fake.emitHostEvent('quick-options-setting-changed', { enabled: false });
    await flush();
    expect(t.view().expanded).toBe(true);
    expect(t.expandCalls().map((a) => a.expanded)).toEqual([false, true, false, true]);
  });

  it('takes format and folder from the settings as they change, until the user picks them here', async () => {
    const t = await setupFloat({ settings: { quickFormat: 'pdf' } });
    await t.detect(ANSWER);
    expect(t.view()).toMatchObject({ format: 'pdf', saveDir: null });
    expect(screenOf(t).convertLabel).toBe('转为 PDF');

    t.fake.emitHostEvent('app-settings-changed', { quickFormat: 'image' });
    t.fake.emitHostEvent('app-settings-changed', { downloadDir: '/mnt/out' });
    await flush();
    expect(t.view()).toMatchObject({ format: 'image', saveDir: '/mnt/out' });

    t.model.chooseFormat('md');
    t.fake.command('select_download_dir', ({ currentDir }) => (currentDir === '/mnt/out' ? '/home/u/picked' : null));
    await t.model.chooseFolder();
    await flush();
    expect(t.view()).toMatchObject({ format: 'md', saveDir: '/home/u/picked', formatChosen: true, dirChosen: true });
    expect(t.fake.saved('settings.json')).toMatchObject({ quickFormat: 'md', downloadDir: '/home/u/picked' });

    t.fake.emitHostEvent('app-settings-changed', { quickFormat: 'word' });
    t.fake.emitHostEvent('app-settings-changed', { downloadDir: '/elsewhere' });
    await flush();
    expect(t.view()).toMatchObject({ format: 'md', saveDir: '/home/u/picked' });
  });

  it('a cancelled or failed folder picker changes nothing', async () => {
    const t = await setupFloat();
    await t.detect(ANSWER);
    await t.model.chooseFolder();
    t.fake.command('select_download_dir', () => {
      throw 'dialog failed';
    });
    await t.model.chooseFolder();
    expect(t.view()).toMatchObject({ saveDir: null, dirChosen: false, engaged: true });
    expect(t.fake.saved('settings.json').downloadDir).toBeUndefined();
  });
});

describe('float notification: converting', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
  afterEach(() => vi.useRealTimers());

  it('converts the detected answer into the chosen folder and shows the saved file', async () => {
    const t = await setupFloat({ settings: { downloadDir: '/home/u/Docs', quickFormat: 'word' } });
    await t.detect(ANSWER);
    t.model.pressConvert();
    expect(screenOf(t)).toMatchObject({ convertLabel: '处理中…', convertDisabled: true, countdown: null });
    await flush(40);

    const post = t.fake.requestsTo('/v11/convert-to-word')[0];
    expect(post.json()).toEqual({ answer: ANSWER, channel: 'desktop' });
    expect(post.header('authorization')).toBe('Bearer tok');
    expect(t.fake.savedDownloads).toMatchObject([{ fileName: '报告.docx', downloadDir: '/home/u/Docs' }]);
    expect(screenOf(t)).toMatchObject({
      convertLabel: '已保存',
      convertDisabled: true,
      expanded: true,
      quick: { kind: 'result', fileLabel: '报告.docx', file: { path: '/home/u/Docs/报告.docx' } },
    });
  });

  it.each([
    ['scale 1', 1, { width: 420, height: 136 }, 1040 - 16 - 184 + (184 - 136)],
    ['scale 1.5', 1.5, { width: 630, height: 204 }, 1040 - 24 - 276 + (276 - 204)],
  ])('a result grows the window to 420 × 136 with its bottom edge fixed (%s)', async (_name, scale, size, top) => {
    const t = await setupFloat({ scale });
    await t.detect(ANSWER);
    t.model.pressConvert();
    await flush(60);
    expect({ width: t.win.width, height: t.win.height }).toEqual(size);
    expect(t.win.y).toBe(top);
    expect(t.win.y + t.win.height).toBe(1040 - Math.round(16 * scale));
    expect(t.fake.callsOf('window.set_size').at(-1)?.args).toMatchObject({ width: 420, height: 136 });
  });

  it('does not move a window whose physical height already matches the result size', async () => {
    const t = await setupFloat({ scale: 1.5 });
    await t.detect(ANSWER);
    t.win.frozen = true;
    t.win.height = 204; // round(136 × 1.5)
    const before = { x: t.win.x, y: t.win.y };
    t.model.pressConvert();
    await flush(60);
    expect(t.snapshot().conversion.result).not.toBeNull();
    expect(t.fake.callsOf('window.set_size')).toHaveLength(0);
    expect(t.fake.callsOf('window.set_position')).toHaveLength(0);
    expect({ x: t.win.x, y: t.win.y }).toEqual(before);
  });

  it('a saved result closes 4 s later unless the pointer is over it; leaving starts the 4 s again', async () => {
    const t = await setupFloat();
    await t.detect(ANSWER);
    t.model.pressConvert();
    await flush(60);
    await wait(3000);
    t.model.pointerEnter();
    await wait(10_000);
    expect(t.view().visible).toBe(true);
    t.model.pointerLeave();
    await wait(3500);
    expect(t.view().visible).toBe(true);
    await wait(1000);
    expect(t.view().visible).toBe(false);
    expect(t.snapshot().conversion.result).toBeNull();
    expect(t.win.visible).toBe(false);
  });

  it.each([
    ['openFile', 'open_path'],
    ['revealFile', 'reveal_path'],
  ] as const)('%s opens the saved path and closes, also when the host fails', async (action, cmd) => {
    const t = await setupFloat();
    await t.detect(ANSWER);
    t.model.pressConvert();
    await flush(60);
    t.fake.command(cmd, () => {
      throw '打开文件失败';
    });
    await t.model[action]();
    expect(t.fake.callsOf(cmd).map((c) => c.args)).toEqual([{ path: '/home/u/Downloads/报告.docx' }]);
    expect(t.view().visible).toBe(false);
  });

  it.each([
    ['a refusal with a message', () => jsonAnswer({ success: false, message: '内容过长' }), '内容过长', '转为 Word'],
    ['no answer', () => { throw new Error('offline'); }, '网络请求失败，请检查网络后重试', '转为 Word'],
    ['the allowance used up', () => jsonAnswer({ success: false, code: 4003, message: 'quota' }), '可用次数不足，请打开应用处理', '打开应用'],
  ])('%s: the error shows in the opened quick area and the notification stays', async (_name, convert, error, label) => {
    const t = await setupFloat({ service: { convert } });
    await t.detect(ANSWER);
    t.model.pressConvert();
    await flush(40);
    expect(screenOf(t)).toMatchObject({ expanded: true, convertLabel: label, convertDisabled: false, countdown: null });
    expect(screenOf(t).quick).toMatchObject({ kind: 'options', error });
    expect(t.expandCalls().at(-1)).toEqual({ expanded: true, preservePosition: false });
    await wait(20_000);
    expect(t.view().visible).toBe(true);
  });

  it('with the allowance used up the button hands over to the convert panel', async () => {
    const t = await setupFloat({ service: { convert: () => jsonAnswer({ success: false, code: 4003 }) } });
    await t.detect(ANSWER);
    t.model.pressConvert();
    await flush(40);
    t.model.pressConvert();
    await flush(20);
    expect(t.fake.requestsTo('/v11/convert-to-word')).toHaveLength(1);
    expect(t.fake.callsOf('open_convert_panel').map((c) => c.args)).toEqual([{ autoParseLink: false }]);
    expect(t.view().visible).toBe(false);
  });

  it('signed out: the button opens the app (waiting for it) and closes; nothing is sent to the service', async () => {
    const t = await setupFloat({ signedIn: false });
    const opened = gate<null>();
    t.fake.command('open_convert_panel', () => opened.promise);
    await t.detect(ANSWER);
    t.model.pressConvert();
    await flush(10);
    expect(t.view().visible).toBe(true);
    opened.open(null);
    await flush(20);
    expect(t.view().visible).toBe(false);
    expect(t.fake.requests.filter((r) => r.path.startsWith('/v11/convert-to-'))).toHaveLength(0);
  });

  it('does nothing but engage while the sign-in is still being checked', async () => {
    const check = gate<void>();
    const t = await setupFloat({
      latest: { content: ANSWER, kind: 'markdown' },
      service: { userInfo: async () => (await check.promise, jsonAnswer({ success: true, data: { id: 7 } })) },
    });
    expect(t.snapshot().auth.isChecking).toBe(true);
    expect(screenOf(t).convertDisabled).toBe(true);
    t.model.pressConvert();
    await flush(20);
    expect(t.view()).toMatchObject({ visible: true, engaged: true });
    expect(t.fake.callsOf('open_convert_panel')).toHaveLength(0);
    check.open();
    await flush(20);
    expect(screenOf(t).convertDisabled).toBe(false);
    expect(t.fake.requests.filter((r) => r.path.startsWith('/v11/convert-to-'))).toHaveLength(0);
  });
});

describe('float notification: share links', () => {
  const segments = [
    { type: 'user', content: '问题' },
    { type: 'cot', content: '思考' },
    { type: 'assistant', content: '## 回答一' },
    { type: 'assistant', content: '## 回答二' },
  ];

  it('a link found at start-up names its platform, parses on the first press and converts the answers only', async () => {
    const t = await setupFloat({
      latest: { content: `看看这个 ${DEEPSEEK_LINK}。`, kind: 'link' },
      service: {
        extract: () => jsonAnswer({ success: true, data: { markdown: '# 全部', platform: 'deepseek', segments } }),
      },
    });
    expect(t.view().visible).toBe(true);
    expect(screenOf(t).message).toBe('检测到 DeepSeek 分享链接，可解析转换');
    expect(t.fake.requestsTo('/v11/extract-url')).toHaveLength(0);

    t.model.pressConvert();
    await flush(60);
    expect(t.fake.requestsTo('/v11/extract-url').map((r) => r.json())).toEqual([{ url: DEEPSEEK_LINK }]);
    expect(t.fake.requestsTo('/v11/convert-to-word')[0].json().answer).toBe('## 回答一\n\n---\n\n## 回答二');
    expect(t.snapshot().conversion.result).not.toBeNull();
  });

  it.each([
    ['the service refuses', () => jsonAnswer({ success: false, message: '链接已失效' }), '链接已失效'],
    ['no answer', () => { throw new Error('offline'); }, '解析失败，请稍后重试'],
    ['a conversation without answers', () => jsonAnswer({ success: true, data: { markdown: '# x', platform: 'deepseek', segments: [{ type: 'user', content: '问' }] } }), '链接解析失败，请打开应用后重试'],
  ])('a failed parse (%s) shows its text and keeps the notification open', async (_name, extract, error) => {
    const t = await setupFloat({ latest: { content: DEEPSEEK_LINK, kind: 'link' }, service: { extract } });
    t.model.pressConvert();
    await flush(60);
    expect(t.view()).toMatchObject({ visible: true, engaged: true, expanded: true, awaitingParse: false });
    expect(screenOf(t).quick).toMatchObject({ kind: 'options', error });
    expect(t.fake.requests.filter((r) => r.path.startsWith('/v11/convert-to-'))).toHaveLength(0);
  });

  it('a link of an unknown platform at start-up reads "AI"; signed out it opens the app asking it to parse', async () => {
    const t = await setupFloat({ signedIn: false, latest: { content: DEEPSEEK_LINK, kind: 'link' } });
    t.services.client.platforms.rows.set([{ host: 'chat.deepseek.com', platform: 'x', name: '' }]);
    await flush();
    expect(screenOf(t).message).toBe('检测到 AI 分享链接，可解析转换');
    t.model.pressConvert();
    await flush(20);
    expect(t.fake.callsOf('open_convert_panel').map((c) => c.args)).toEqual([{ autoParseLink: true }]);
  });

  it('a share link copied now closes the notification at once (the convert panel takes it)', async () => {
    const t = await setupFloat();
    await t.detect(ANSWER);
    expect(t.view().visible).toBe(true);
    await t.detect(DEEPSEEK_LINK, 'link');
    expect(t.view().visible).toBe(false);
    expect(t.win.visible).toBe(false);
    expect(t.fake.requestsTo('/v11/extract-url')).toHaveLength(0);
  });
});

describe('float notification: an old conversion changes nothing', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
  afterEach(() => vi.useRealTimers());

  it.each([
    ['a saved file', () => jsonAnswer({ success: true, data: { url: FILE_URL } })],
    ['a refusal', () => jsonAnswer({ success: false, message: '服务繁忙' })],
  ])('answering with %s after the notification closed: not reopened, not grown, not closed again', async (_name, answer) => {
    const held = gate<void>();
    const t = await setupFloat({ service: { convert: async () => (await held.promise, answer()) } });
    await t.detect(ANSWER);
    t.model.pressConvert();
    await flush(20);
    await t.model.close();
    const callsAtClose = t.fake.calls.length;

    held.open();
    await flush(60);
    await wait(5000);
    expect(t.view()).toMatchObject({ visible: false, expanded: false, engaged: false });
    expect(t.snapshot().conversion).toMatchObject({ status: 'idle', result: null, error: null });
    const later = t.fake.calls.slice(callsAtClose).map((c) => c.cmd);
    expect(later.filter((cmd) => cmd.startsWith('window.') || cmd === 'set_float_notify_expanded')).toEqual([]);
  });

  it('a late answer after the notification was shown again leaves the new one alone', async () => {
    const held = gate<void>();
    let calls = 0;
    const t = await setupFloat({
      service: {
        convert: async () => {
          calls++;
          if (calls === 1) await held.promise;
          return jsonAnswer({ success: true, data: { url: FILE_URL } });
        },
      },
    });
    await t.detect(ANSWER);
    t.model.pressConvert();
    await flush(20);
    await t.model.close();
    await t.detect('# 新的回答\n\n- 一\n- 二');
    await wait(2000);

    held.open();
    await flush(60);
    expect(t.view()).toMatchObject({ visible: true, engaged: false, expanded: false, countdown: 3 });
    expect(screenOf(t)).toMatchObject({ convertLabel: '转为 Word', convertDisabled: false, countdown: '3s' });
    expect(t.fake.callsOf('window.set_size')).toHaveLength(0);

    // The new notification still converts on its own, and its countdown was never disturbed.
    t.model.pressConvert();
    await flush(60);
    expect(t.snapshot().conversion.result?.fileName).toBe('报告.docx');
    expect(t.fake.savedDownloads).toHaveLength(2);
  });

  it('an old result timer does not close a notification shown later', async () => {
    const t = await setupFloat();
    await t.detect(ANSWER);
    t.model.pressConvert();
    await flush(60);
    await wait(3000);
    await t.detect('# 新的回答\n\n- 一\n- 二');
    t.model.pointerEnter();
    await wait(3000);
    expect(t.view()).toMatchObject({ visible: true, countdown: 5 });
  });

  it('closing waits for the collapse and does not hide a notification shown meanwhile', async () => {
    const t = await setupFloat();
    await t.detect(ANSWER);
    const collapse = gate<null>();
    t.fake.command('set_float_notify_expanded', ({ expanded }) => (expanded ? null : collapse.promise));
    const closing = t.model.close();
    await t.detect('# 新的回答\n\n- 一\n- 二');
    collapse.open(null);
    await closing;
    await flush();
    expect(t.view().visible).toBe(true);
    expect(t.fake.callsOf('window.hide')).toHaveLength(0);
  });
});
