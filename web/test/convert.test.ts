import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CONVERT_LIMIT_MS, ConvertState, TEXT_CONVERT_TIME_LIMIT } from '../service/convert';
import { FakeHost, flush, jsonAnswer, type FakeAnswer, type FakeRequest } from './support/fakeHost';
import { openPage, signedInPage } from './support/page';

const FILE_URL = 'https://files.test/out/Report%20Final.docx';
const FILE_BYTES = new Uint8Array([80, 75, 3, 4, 0, 255]);

function service(convertAnswer: () => FakeAnswer, fileAnswer: () => FakeAnswer = () => ({ body: FILE_BYTES })) {
  return (request: FakeRequest): FakeAnswer => {
    if (request.path === '/v11/log') return { body: '' };
    if (request.url.startsWith('https://files.test/')) return fileAnswer();
    return convertAnswer();
  };
}

function setup(fake: FakeHost) {
  const page = signedInPage(fake);
  const convert = new ConvertState(page.client, page.auth);
  return { ...page, convert };
}

describe('convert', () => {
  let fake: FakeHost;
  beforeEach(() => {
    fake = new FakeHost();
  });
  afterEach(() => vi.useRealTimers());

  const ok = () => jsonAnswer({ success: true, data: { url: FILE_URL } });

  it.each([
    ['saved', ok, undefined, { status: 'success', error: null, insufficientQuota: false, downloadIssue: null }, 'desktop_convert_success', undefined],
    ['download answered 404', ok, () => ({ status: 404, body: 'gone' }), { status: 'error', error: '文件已生成，但下载失败', insufficientQuota: false, downloadIssue: { url: FILE_URL, format: 'word' } }, 'desktop_convert_fail', 'download'],
    ['download without answer', ok, () => { throw new Error('reset'); }, { status: 'error', error: '文件已生成，但下载失败', downloadIssue: { url: FILE_URL, format: 'word' } }, 'desktop_convert_fail', 'download'],
    ['quota used up', () => jsonAnswer({ success: false, code: 4003, message: 'no quota' }), undefined, { status: 'error', error: null, insufficientQuota: true, downloadIssue: null }, 'desktop_convert_fail', 'quota'],
    ['refused with a message', () => jsonAnswer({ success: false, message: '内容过长' }), undefined, { status: 'error', error: '内容过长', insufficientQuota: false }, 'desktop_convert_fail', 'server'],
    ['refused with an empty message', () => jsonAnswer({ success: false, message: '' }), undefined, { status: 'error', error: '' }, 'desktop_convert_fail', 'server'],
    ['success without url', () => jsonAnswer({ success: true, data: {} }), undefined, { status: 'error', error: '转换失败，请重试' }, 'desktop_convert_fail', 'server'],
    ['HTTP 500 with a JSON body', () => jsonAnswer({ message: 'boom', success: true, data: { url: 7 } }, 500), undefined, { status: 'error', error: 'boom' }, 'desktop_convert_fail', 'server'],
    ['mistyped envelope', () => jsonAnswer({ success: 'yes', code: '4003', message: 5 }), undefined, { status: 'error', error: '转换失败，请重试', insufficientQuota: false }, 'desktop_convert_fail', 'server'],
    ['body that is not JSON', () => ({ status: 502, body: '<html>bad gateway</html>' }), undefined, { status: 'error', error: '网络请求失败，请检查网络后重试' }, 'desktop_convert_fail', 'network'],
    ['no answer', () => { throw new Error('offline'); }, undefined, { status: 'error', error: '网络请求失败，请检查网络后重试' }, 'desktop_convert_fail', 'network'],
    ['the time limit', () => { throw new Error('request timed out'); }, undefined, { status: 'error', error: TEXT_CONVERT_TIME_LIMIT }, 'desktop_convert_fail', 'timeout'],
  ])('%s', async (_name, convertAnswer, fileAnswer, expected, lastEvent, reason) => {
    fake.serve(service(convertAnswer, fileAnswer));
    const { convert } = setup(fake);
    await convert.convert({ answer: '# hi', format: 'word', downloadDir: '/out' });
    await flush();
    expect(convert.state.get()).toMatchObject(expected);
    const events = fake.usageEvents();
    expect(events.map((e) => e.event)).toEqual(['desktop_convert', lastEvent]);
    expect(events[0].properties.format).toBe('word');
    expect(events[1].properties.reason).toBe(reason);
  });

  it('an answer over the service\'s size limit is refused before anything is sent', async () => {
    fake.serve(service(ok));
    const { convert } = setup(fake);
    await convert.convert({ answer: '中'.repeat(800_000), format: 'word', downloadDir: '/out' });
    expect(convert.state.get()).toMatchObject({ status: 'error', error: '内容过长（最多 2 MB），请分段转换' });
    expect(fake.requestsTo('/v11/convert-to-word')).toHaveLength(0);
  });

  it('gives the conversion its own time limit', async () => {
    fake.serve(service(ok));
    const { convert } = setup(fake);
    await convert.convert({ answer: '# hi', format: 'pdf', downloadDir: '/out' });
    expect(fake.requestsTo('/v11/convert-to-pdf')[0].timeoutMs).toBe(CONVERT_LIMIT_MS);
  });

  describe('an abandoned conversion changes nothing afterwards', () => {
    function heldService() {
      const held: { path: string; release: () => void }[] = [];
      fake.serve((request) => {
        if (request.path === '/v11/log') return { body: '' };
        if (request.url.startsWith('https://files.test/')) return { body: FILE_BYTES };
        const url = request.json().answer === 'old' ? 'https://files.test/out/old.docx' : FILE_URL;
        return new Promise((resolve) =>
          held.push({ path: request.path, release: () => resolve(jsonAnswer({ success: true, data: { url } })) }),
        );
      });
      return held;
    }

    it.each([
      ['reset, then a new conversion', (convert: ConvertState) => convert.reset()],
      ['cancelled, then a new conversion', (convert: ConvertState) => convert.cancel()],
    ])('%s', async (_name, abandon) => {
      const held = heldService();
      const { convert } = setup(fake);
      const old = convert.convert({ answer: 'old', format: 'word', downloadDir: '/out' });
      await flush();
      abandon(convert);
      await flush();
      // The host was told to drop the request, so the service stops the work.
      expect(fake.callsOf('http.fetch_cancel')).toHaveLength(1);
      expect(convert.state.get().status).toBe('idle');
      await old;

      const next = convert.convert({ answer: 'new', format: 'word', downloadDir: '/out' });
      await flush();
      held[1].release();
      await next;
      await flush();
      expect(convert.state.get()).toMatchObject({ status: 'success', result: { fileName: 'Report Final.docx' } });
      expect(fake.savedDownloads.map((d) => d.fileName)).toEqual(['Report Final.docx']);
    });

    it('a download under way when the panel is cleared leaves no result behind', async () => {
      const { convert } = setup(fake);
      let releaseFile = () => undefined as void;
      fake.serve((request) => {
        if (request.path === '/v11/log') return { body: '' };
        if (request.url.startsWith('https://files.test/'))
          return new Promise((resolve) => (releaseFile = () => resolve({ body: FILE_BYTES })));
        return ok();
      });
      const run = convert.convert({ answer: 'old', format: 'word', downloadDir: '/out' });
      await flush();
      convert.reset();
      releaseFile();
      await run;
      await flush();
      expect(convert.state.get()).toEqual({ status: 'idle', error: null, insufficientQuota: false, result: null, downloadIssue: null });
      expect(fake.usageEvents().map((e) => e.event)).toEqual(['desktop_convert']);
    });
  });

  it('posts the wire body and has the host download the file under the address name', async () => {
    fake.serve(service(ok));
    const { convert } = setup(fake);
    await convert.convert({ answer: '  # keep blanks  ', format: 'word', templateId: 0, downloadDir: '/out' });
    const post = fake.requestsTo('/v11/convert-to-word')[0];
    expect(post.body).toBe('{"answer":"  # keep blanks  ","channel":"desktop","templateId":0}');
    expect(post.header('authorization')).toBe('Bearer tok-1');
    const download = fake.requests.find((r) => r.url === FILE_URL)!;
    expect(download.headers).toEqual([]);
    expect(fake.savedDownloads).toEqual([{ fileName: 'Report Final.docx', downloadDir: '/out', bytes: FILE_BYTES }]);
    expect(convert.state.get().result).toEqual({ fileName: 'Report Final.docx', path: '/out/Report Final.docx' });
    // The host fetched the file itself: it never crossed the page, in either direction.
    expect(fake.callsOf('download_to_folder').map((c) => c.args)).toEqual([
      { url: FILE_URL, fileName: 'Report Final.docx', downloadDir: '/out' },
    ]);
    expect(fake.callsOf('http.fetch').map((c) => c.args.url)).not.toContain(FILE_URL);
    expect(fake.callsOf('save_downloaded_file')).toEqual([]);
  });

  it.each([
    [null, undefined],
    [undefined, undefined],
    ['tpl-9', 'tpl-9'],
  ])('templateId %s is sent as %s', async (templateId, sent) => {
    fake.serve(service(ok));
    const { convert } = setup(fake);
    await convert.convert({ answer: 'x', format: 'pdf', templateId });
    expect(fake.requestsTo('/v11/convert-to-pdf')[0].json().templateId).toBe(sent);
  });

  it('uses the settings folder when no folder is given, and the default folder for a blank one', async () => {
    fake.serve(service(ok));
    fake.seedStore('settings.json', { downloadDir: '/from/settings' });
    const { convert } = setup(fake);
    await convert.convert({ answer: 'x', format: 'word' });
    fake.seedStore('settings.json', { downloadDir: '   ' });
    await convert.convert({ answer: 'x', format: 'word' });
    await convert.convert({ answer: 'x', format: 'word', downloadDir: null });
    expect(fake.savedDownloads.map((d) => d.downloadDir)).toEqual(['/from/settings', null, null]);
  });

  it('does nothing while signed out', async () => {
    fake.serve(service(ok));
    const { client, auth } = openPage(fake);
    auth.state.set({ token: '', isLoggedIn: false, isChecking: false, userInfo: null });
    const convert = new ConvertState(client, auth);
    await convert.convert({ answer: 'x', format: 'word' });
    await flush();
    expect(convert.state.get().status).toBe('idle');
    expect(fake.requests).toHaveLength(0);
  });

  it('shows success for 1500 ms, then idle with the file kept; a second success restarts the timer', async () => {
    vi.useFakeTimers();
    fake.serve(service(ok));
    const { convert } = setup(fake);
    await convert.convert({ answer: 'x', format: 'word', downloadDir: null });
    await vi.advanceTimersByTimeAsync(1000);
    await convert.convert({ answer: 'y', format: 'word', downloadDir: null });
    await vi.advanceTimersByTimeAsync(1000);
    expect(convert.state.get().status).toBe('success');
    await vi.advanceTimersByTimeAsync(500);
    expect(convert.state.get()).toMatchObject({ status: 'idle', result: { fileName: 'Report Final.docx' } });
    convert.clearResult();
    expect(convert.state.get()).toMatchObject({ status: 'idle', result: null });
  });

  it('reset cancels the return timer', async () => {
    vi.useFakeTimers();
    fake.serve(service(ok));
    const { convert } = setup(fake);
    await convert.convert({ answer: 'x', format: 'word', downloadDir: null });
    convert.reset();
    const seen: string[] = [];
    convert.state.subscribe((value) => seen.push(value.status));
    await vi.advanceTimersByTimeAsync(2000);
    expect(seen).toEqual([]);
  });

  it('retryDownload saves into the settings folder, sends no usage event, keeps the issue on failure', async () => {
    let fileOk = false;
    fake.serve(service(ok, () => (fileOk ? { body: FILE_BYTES } : { status: 503, body: '' })));
    fake.seedStore('settings.json', { downloadDir: '/settings/dir' });
    const { convert } = setup(fake);
    await convert.convert({ answer: 'x', format: 'excel', downloadDir: '/first/choice' });
    const issue = convert.state.get().downloadIssue;
    expect(issue).toEqual({ url: FILE_URL, format: 'excel' });

    const retry = convert.retryDownload();
    expect(convert.state.get()).toMatchObject({ status: 'loading', error: '文件已生成，但下载失败', downloadIssue: issue });
    await retry;
    expect(convert.state.get()).toMatchObject({ status: 'error', downloadIssue: issue });

    fileOk = true;
    await convert.retryDownload();
    await flush();
    expect(convert.state.get()).toMatchObject({ status: 'success', downloadIssue: null, error: null });
    expect(fake.savedDownloads.map((d) => d.downloadDir)).toEqual(['/settings/dir']);
    expect(fake.usageEvents().map((e) => e.event)).toEqual(['desktop_convert', 'desktop_convert_fail']);
  });

  it('a 401 that cannot be renewed signs out and is judged like any other answer', async () => {
    fake.serve((request) =>
      request.path === '/v11/log' ? { body: '' } : jsonAnswer({ success: false, message: '请先登录' }, 401),
    );
    const { convert, auth } = setup(fake);
    await convert.convert({ answer: 'x', format: 'md' });
    expect(auth.state.get().isLoggedIn).toBe(false);
    expect(convert.state.get()).toMatchObject({ status: 'error', error: '请先登录' });
  });
});
