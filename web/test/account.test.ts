import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { convertRecordsOf, fetchConvertRecords, guessRecordFormat, usernameProblem } from '../service/account';
import { AccountProfile, Redownload, type PickedPicture } from '../service/accountPanel';
import { FakeHost, flush, jsonAnswer, type FakeAnswer, type FakeRequest } from './support/fakeHost';
import { signedInPage } from './support/page';

const ACCOUNT = { id: 5, username: 'alice', phone: '139', avatar: '', created_date: '2026-01-01' };

function picture(type: string, size: number): PickedPicture {
  return { name: 'me.png', type, size, bytes: async () => new Uint8Array(size) };
}

describe('account profile', () => {
  let fake: FakeHost;
  let respond: (request: FakeRequest) => FakeAnswer;
  beforeEach(() => {
    fake = new FakeHost();
    respond = () => jsonAnswer({ success: true });
    fake.serve((request) =>
      request.path === '/v11/get-user-info' ? jsonAnswer({ success: true, data: ACCOUNT }) : respond(request),
    );
  });

  async function openProfile() {
    const page = signedInPage(fake);
    const profile = new AccountProfile({ client: page.client, auth: page.auth });
    await profile.open();
    return { ...page, profile };
  }

  it('opening the panel loads the record and passes the user fields to the sign-in state', async () => {
    const { profile, auth } = await openProfile();
    expect(profile.state.get().record).toEqual(ACCOUNT);
    expect(auth.state.get().userInfo).toEqual({ id: 5, username: 'alice', phone: '139', avatar: '' });
  });

  it.each([
    ['a', '用户名长度应在2-20个字符之间'],
    ['  ab  ', null],
    ['一二三四五六七八九十一二三四五六七八九十', null],
    ['一二三四五六七八九十一二三四五六七八九十x', '用户名长度应在2-20个字符之间'],
    ['a b', '用户名只能包含中文、英文字母和数字'],
    ['名字_1', '用户名只能包含中文、英文字母和数字'],
    ['Ａbc', '用户名只能包含中文、英文字母和数字'],
  ])('user name %j → %s', (name, problem) => {
    expect(usernameProblem(name.trim())).toBe(problem);
  });

  it.each([
    ['done', () => jsonAnswer({ success: true }), { type: 'success', text: '用户名修改成功' }, 'bob2'],
    ['done with the service text', () => jsonAnswer({ success: true, message: '已更新' }), { type: 'success', text: '已更新' }, 'bob2'],
    ['refused', () => jsonAnswer({ success: false }), { type: 'error', text: '用户名修改失败，请重试' }, 'alice'],
    ['refused with a message', () => jsonAnswer({ success: false, message: '名字已被占用' }), { type: 'error', text: '名字已被占用' }, 'alice'],
    ['error status', () => jsonAnswer({ success: true }, 500), { type: 'error', text: '网络开小差了，请重试' }, 'alice'],
    ['body not JSON', () => ({ body: 'x' }), { type: 'error', text: '网络开小差了，请重试' }, 'alice'],
    ['no answer', () => { throw new Error('offline'); }, { type: 'error', text: '网络开小差了，请重试' }, 'alice'],
  ])('name change %s', async (_name, answer, notice, username) => {
    const { profile, auth } = await openProfile();
    respond = answer;
    profile.startEditingName();
    expect(await profile.changeUsername('  bob2 ')).toBe('sent');
    expect(fake.requestsTo('/v11/update-username')[0].json()).toEqual({ new_username: 'bob2' });
    expect(profile.state.get()).toMatchObject({ notice, busy: null, record: { username } });
    expect(auth.state.get().userInfo?.username).toBe(username);
    expect(profile.state.get().editingName).toBe(username === 'alice'); // the form stays open after a failure
  });

  it('a name equal to the current one closes the form without a request; a second change waits for the first', async () => {
    const { profile } = await openProfile();
    profile.startEditingName();
    expect(await profile.changeUsername(' alice ')).toBe('unchanged');
    expect(profile.state.get().editingName).toBe(false);
    let release!: (answer: FakeAnswer) => void;
    respond = () => new Promise<FakeAnswer>((resolve) => (release = resolve)) as never;
    const first = profile.changeUsername('bob');
    await flush();
    expect(await profile.changeUsername('carol')).toBe('ignored');
    await profile.changeAvatar(picture('image/png', 10));
    release(jsonAnswer({ success: true }));
    await first;
    expect(fake.requests.filter((r) => r.path !== '/v11/get-user-info')).toHaveLength(1);
  });

  it.each([
    ['image/png', 2 * 1024 * 1024, null],
    ['image/gif', 2 * 1024 * 1024 + 1, '图片大小不能超过2MB'],
    ['image/webp', 10, '请选择 JPG、PNG 或 GIF 图片'],
  ])('a %s picture of %i bytes is checked before any request', async (type, size, problem) => {
    const { profile } = await openProfile();
    respond = () => jsonAnswer({ success: true, data: { avatar: 'https://a/new.png' } });
    await profile.changeAvatar(picture(type, size));
    const uploads = fake.requestsTo('/v11/upload-avatar');
    if (problem) {
      expect(uploads).toHaveLength(0);
      expect(profile.state.get().notice).toEqual({ type: 'error', text: problem });
    } else {
      expect(uploads[0].bodyBytes!.length).toBeGreaterThan(size);
      expect(profile.state.get().notice).toEqual({ type: 'success', text: '头像修改成功' });
      expect(profile.state.get().record?.avatar).toBe('https://a/new.png');
    }
  });

  it.each([
    ['success without a picture address', () => jsonAnswer({ success: true, data: {} }), '头像上传失败，请重试'],
    ['the same with a service text', () => jsonAnswer({ success: true, message: '审核中' }), '审核中'],
    ['error status', () => jsonAnswer({}, 413), '网络开小差了，请重试'],
  ])('picture change %s', async (_name, answer, text) => {
    const { profile, auth } = await openProfile();
    respond = answer;
    await profile.changeAvatar(picture('image/jpeg', 100));
    expect(profile.state.get()).toMatchObject({ notice: { type: 'error', text }, busy: null, record: { avatar: '' } });
    expect(auth.state.get().userInfo?.avatar).toBe('');
  });
});

describe('past conversions', () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    [{ convert_type: 'Excel表格', remote_file_name: 'https://f/x' }, 'excel'],
    [{ convert_type: 'word', remote_file_name: 'https://f/pdfs/report.docx' }, 'pdf'],
    [{ convert_type: '图片' }, 'image'],
    [{ remote_file_name: 'https://f/a.md' }, 'md'],
    [{ convert_type: 'Markdown' }, 'md'],
    [{}, 'word'],
  ])('%j is guessed %s', (record, format) => {
    expect(guessRecordFormat(record)).toBe(format);
  });

  it('loads page 1 with 20 rows; no answer gives the empty list', async () => {
    const fake = new FakeHost();
    fake.serve(() => jsonAnswer({ success: true, data: { list: [{ id: 1 }, 'junk'] } }));
    const page = signedInPage(fake);
    const data = await fetchConvertRecords(page, 1);
    expect(fake.requests[0].url).toBe('https://svc.test/v11/my-convert-record?page=1&page_size=20');
    expect(convertRecordsOf(data)).toEqual([{ id: 1 }]);
    fake.serve(() => {
      throw new Error('offline');
    });
    expect(convertRecordsOf(await fetchConvertRecords(page, 1))).toEqual([]);
  });

  it('downloads a record again into the settings folder and clears the success after 10 s', async () => {
    vi.useFakeTimers();
    const fake = new FakeHost();
    fake.seedStore('settings.json', { downloadDir: '/mine' });
    let fileStatus = 200;
    fake.serve(() => ({ status: fileStatus, body: new Uint8Array([1, 2]) }));
    const page = signedInPage(fake);
    const redownload = new Redownload(page);
    const record = { id: 3, convert_type: 'PDF', remote_file_name: 'https://f.test/r/Old%20one.pdf' };
    const running = redownload.downloadRecordAgain(record);
    expect(redownload.state.get()).toEqual({ status: 'downloading' });
    await running;
    expect(redownload.state.get()).toEqual({ status: 'success', fileName: 'Old one.pdf', path: '/mine/Old one.pdf' });
    // The host downloads it into the folder itself; the bytes never reach the page.
    expect(fake.callsOf('download_to_folder').map((c) => c.args)).toEqual([
      { url: 'https://f.test/r/Old%20one.pdf', fileName: 'Old one.pdf', downloadDir: '/mine' },
    ]);
    expect(fake.callsOf('http.fetch')).toEqual([]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(redownload.state.get()).toBeNull();
    fileStatus = 404;
    await redownload.downloadRecordAgain(record);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(redownload.state.get()).toEqual({ status: 'error' });
    expect(fake.usageEvents()).toEqual([]);
  });
});
