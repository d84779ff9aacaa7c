import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeHost, flush, jsonAnswer, type FakeAnswer, type FakeRequest } from '../support/fakeHost';
import { openOverlay, pageServices } from './support';

const ACCOUNT = {
  id: 5,
  username: 'alice',
  phone: '139',
  avatar: '',
  created_date: '2026-01-01',
  account_view_data: { convertedCount: 12, savedHours: 3 },
};
const RECORDS = [
  { id: 1, display_name: '周报', channel: '桌面端', convert_time: '2026-01-02 10:00', convert_type: 'word', remote_file_name: 'http://127.0.0.1:43118/f/weekly.docx' },
  { id: 2, display_name: '', channel: '网页', convert_time: '2026-01-03 11:00', convert_type: 'pdf' },
];

describe('account panel', () => {
  let fake: FakeHost;
  let account: Record<string, unknown>;
  let extra: (request: FakeRequest) => FakeAnswer;
  beforeEach(() => {
    fake = new FakeHost();
    account = { ...ACCOUNT };
    extra = () => jsonAnswer({ success: true });
    fake.serve((request) => {
      if (request.path === '/v11/get-user-info') return jsonAnswer({ success: true, data: account });
      if (request.path === '/v11/my-convert-record') return jsonAnswer({ success: true, data: { list: RECORDS } });
      if (request.path === '/f/weekly.docx') return { status: 200, body: new Uint8Array([1, 2, 3]) };
      return extra(request);
    });
  });
  afterEach(cleanup);

  async function openAccount() {
    const services = pageServices(fake);
    services.auth.state.set({ token: 'tok', isLoggedIn: true, isChecking: false, userInfo: null });
    const opened = openOverlay(services, 'account');
    expect(screen.getByText('加载中…')).toBeTruthy();
    await screen.findByText('alice');
    return { services, ...opened };
  }

  it('loads the account on opening and passes the user to the sign-in state', async () => {
    const { services } = await openAccount();
    expect(screen.getByText('ID: 5')).toBeTruthy();
    expect(document.querySelector('.acct-avatar-initial')!.textContent).toBe('a');
    expect(screen.getByText('12')).toBeTruthy();
    expect(screen.getByText('2026-01-01')).toBeTruthy();
    expect(services.auth.state.get().userInfo).toMatchObject({ id: 5, username: 'alice' });
    expect(screen.getByRole('tab', { name: '账号信息' }).getAttribute('aria-selected')).toBe('true');
  });

  it('without name and phone: "用" in the avatar and "—" as name; a picture carries its alt text', async () => {
    account = { id: 9, username: '', phone: '' };
    const services = pageServices(fake);
    services.auth.state.set({ token: 'tok', isLoggedIn: true, isChecking: false, userInfo: null });
    openOverlay(services, 'account');
    await screen.findByText('ID: 9');
    expect(document.querySelector('.acct-name')!.textContent).toBe('—');
    expect(document.querySelector('.acct-avatar-initial')!.textContent).toBe('用');
    cleanup();

    account = { id: 9, username: '', avatar: 'http://127.0.0.1:43118/f/me.png' };
    openOverlay(services, 'account');
    expect((await screen.findByAltText('用户头像')).getAttribute('src')).toBe('http://127.0.0.1:43118/f/me.png');
  });

  it('loads the records the first time their tab is shown, and only then', async () => {
    await openAccount();
    expect(fake.requestsTo('/v11/my-convert-record')).toHaveLength(0);
    fireEvent.click(screen.getByRole('tab', { name: '导出记录' }));
    expect(await screen.findByText('周报')).toBeTruthy();
    expect(screen.getByText('导出文件')).toBeTruthy();
    expect(screen.getAllByRole('button', { name: '下载' })).toHaveLength(1); // the second has no file
    fireEvent.click(screen.getByRole('tab', { name: '账号信息' }));
    fireEvent.click(screen.getByRole('tab', { name: '导出记录' }));
    await screen.findByText('周报');
    expect(fake.requestsTo('/v11/my-convert-record')).toHaveLength(1);
    expect(fake.requestsTo('/v11/my-convert-record')[0].url).toContain('?page=1&page_size=20');
  });

  it('re-downloads a record and offers to open it', async () => {
    await openAccount();
    fireEvent.click(screen.getByRole('tab', { name: '导出记录' }));
    fireEvent.click(await screen.findByRole('button', { name: '下载' }));
    const notice = await screen.findByText(/^下载成功：/);
    expect(notice.textContent).toBe(`下载成功：${fake.savedDownloads[0].fileName}`);
    fireEvent.click(screen.getByRole('button', { name: '打开文件' }));
    await act(() => flush());
    expect(fake.callsOf('open_path')[0]?.args.path).toMatch(/weekly\.docx$/);
  });

  it('the name form opens focused with the current name, saves, closes and updates the sign-in state', async () => {
    extra = (request) => (request.path === '/v11/update-username' ? jsonAnswer({ success: true }) : jsonAnswer({ success: false }));
    const { services } = await openAccount();
    fireEvent.click(screen.getByRole('button', { name: '修改用户名' }));
    const field = screen.getByRole('textbox', { name: '新用户名' }) as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    expect(field.value).toBe('alice');
    expect(field.maxLength).toBe(20);

    fireEvent.input(field, { target: { value: 'a' } });
    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    expect(await screen.findByText('用户名长度应在2-20个字符之间')).toBeTruthy();

    fireEvent.input(field, { target: { value: ' 新名字 ' } });
    fireEvent.submit(field.closest('form')!);
    await screen.findByText('用户名修改成功');
    expect(screen.queryByRole('textbox', { name: '新用户名' })).toBeNull();
    expect(screen.getByText('新名字')).toBeTruthy();
    expect(services.auth.state.get().userInfo?.username).toBe('新名字');
    expect(fake.requestsTo('/v11/update-username')[0].json()).toEqual({ new_username: '新名字' });
  });

  it('refuses a picture of another type before sending anything', async () => {
    await openAccount();
    const input = document.querySelector('input[type="file"]') as HTMLInputElement;
    expect(input.accept).toBe('image/jpeg,image/png,image/gif');
    const file = new File([new Uint8Array(10)], 'me.webp', { type: 'image/webp' });
    Object.defineProperty(input, 'files', { value: [file], configurable: true });
    fireEvent.change(input);
    expect(await screen.findByText('请选择 JPG、PNG 或 GIF 图片')).toBeTruthy();
    expect(fake.requestsTo('/v11/upload-avatar')).toHaveLength(0);
  });

  it('"退出登录" signs out and closes the panel', async () => {
    const { services, controller } = await openAccount();
    fireEvent.click(screen.getByRole('button', { name: '退出登录' }));
    await waitFor(() => expect(controller.state.get().key).toBeNull());
    expect(services.auth.state.get().isLoggedIn).toBe(false);
  });
});
