import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { fetchConvertRecords, convertRecordsOf } from '../../service/account';
import { AccountProfile, Redownload } from '../../service/accountPanel';
import { AuthState } from '../../service/auth';
import { ServiceClient } from '../../service/client';
import { ConvertState } from '../../service/convert';
import { LinkParseState } from '../../service/linkParse';
import { loadSharePlatforms } from '../../service/sharePlatforms';
import { TemplateList } from '../../service/templates';
import { flush } from '../support/fakeHost';
import { hostWithRealHttp, signUp, startReferenceService, type RunningService } from './referenceService';

// A 1 × 1 PNG, so the service's own check of the picture's content passes.
const PNG = Uint8Array.from(
  atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=='),
  (c) => c.charCodeAt(0),
);
const ANSWER = '# 季度总结\n\n- 收入增长 **12%**\n- 新客户 30 家\n\n| 指标 | 数值 |\n|---|---|\n| 留存 | 91% |\n';

let service: RunningService;
beforeAll(async () => {
  service = await startReferenceService();
});
afterAll(async () => {
  await service?.stop();
});

function page(label = 'convert-panel') {
  const fake = hostWithRealHttp();
  const host = fake.window(label);
  const client = new ServiceClient(host, { origin: service.origin, userAgent: 'Windows' });
  const auth = new AuthState(client);
  return { fake, host, client, auth };
}

describe('against the reference service', () => {
  it('signs in, converts to Word and Markdown, and saves the produced files', async () => {
    const { fake, client, auth } = page();
    const pair = await signUp(service.origin, `user${Date.now() % 1e8}`);
    await auth.handleLoginSuccess(pair.access, pair.refresh);
    expect(auth.state.get().userInfo?.username).toMatch(/^user/);
    expect(client.usage.userId).toBeGreaterThan(0);

    const convert = new ConvertState(client, auth);
    await convert.convert({ answer: ANSWER, format: 'word', downloadDir: '/out' });
    expect(convert.state.get()).toMatchObject({ status: 'success', error: null });
    const word = fake.savedDownloads[0];
    expect(word.fileName).toMatch(/\.docx$/);
    expect(new TextDecoder().decode(word.bytes.subarray(0, 2))).toBe('PK'); // a zip package

    await convert.convert({ answer: ANSWER, format: 'md', downloadDir: null });
    expect(convert.state.get().status).toBe('success');
    const markdown = new TextDecoder().decode(fake.savedDownloads[1].bytes);
    expect(markdown).toContain('季度总结');
    expect(fake.savedDownloads[1].fileName).toMatch(/\.md$/);
    convert.dispose();

    const records = convertRecordsOf(await fetchConvertRecords({ client, auth }, 1));
    expect(records.length).toBe(2);
    const redownload = new Redownload({ client, auth });
    await redownload.downloadRecordAgain(records.find((r) => String(r.remote_file_name).endsWith('.docx')) ?? records[0]);
    expect(redownload.state.get()).toMatchObject({ status: 'success' });
    redownload.dispose();

    await flush();
    const events = fake.usageEvents().map((e) => e.event);
    expect(events).toEqual(expect.arrayContaining(['desktop_login', 'desktop_convert', 'desktop_convert_success']));
    expect(fake.requestsTo('/v11/log').length).toBe(events.length);
  });

  it('renews an expired access token with the stored refresh token', async () => {
    const { fake, auth } = page();
    const pair = await signUp(service.origin, `renew${Date.now() % 1e8}`);
    fake.seedStore('auth.json', { token: 'no-longer-valid', refresh_token: pair.refresh });
    await auth.start();
    const stored = fake.saved('auth.json');
    expect(stored.token).not.toBe('no-longer-valid');
    // The renewed token is the window's own from now on, so later calls need no second renewal.
    expect(auth.state.get()).toMatchObject({ isLoggedIn: true, token: stored.token });
    expect(stored.refresh_token).not.toBe(pair.refresh);
    expect(fake.requestsTo('/v11/refresh-token')).toHaveLength(1);
  });

  it('a dead session with a dead refresh token ends signed out', async () => {
    const { fake, auth } = page();
    fake.seedStore('auth.json', { token: 'dead', refresh_token: 'dead-too', device_id: 'desktop_k' });
    await auth.start();
    expect(auth.state.get()).toMatchObject({ isLoggedIn: false, isChecking: false });
    expect(fake.saved('auth.json')).toEqual({ device_id: 'desktop_k' });
  });

  it('changes the user name and the picture, loads templates and the platform list', async () => {
    const { fake, client, auth, host } = page();
    const pair = await signUp(service.origin, `acct${Date.now() % 1e8}`);
    await auth.handleLoginSuccess(pair.access, pair.refresh);
    const profile = new AccountProfile({ client, auth });
    await profile.open();
    expect(profile.state.get().record?.id).toBeGreaterThan(0);

    await profile.changeUsername('新名字abc');
    expect(profile.state.get().notice).toEqual({ type: 'success', text: '用户名修改成功' });
    expect(auth.state.get().userInfo?.username).toBe('新名字abc');

    await profile.changeAvatar({ name: 'me.png', type: 'image/png', size: PNG.length, bytes: async () => PNG });
    expect(profile.state.get().notice).toEqual({ type: 'success', text: '头像修改成功' });
    const avatar = profile.state.get().record?.avatar ?? '';
    expect((await fetch(avatar)).status).toBe(200);

    const templates = new TemplateList(client, auth);
    await templates.fetchTemplates();
    expect(templates.state.get().error).toBeNull();
    expect(Array.isArray(templates.state.get().officialTemplates)).toBe(true);

    await loadSharePlatforms({ host, origin: service.origin, platforms: client.platforms });
    expect(client.platforms.hosts()).toContain('chat.deepseek.com');
    expect(fake.callsOf('set_ai_share_hosts').length).toBeGreaterThanOrEqual(1);
  });

  it('reports the service refusal of a share link as the parse error', async () => {
    const { client, fake } = page();
    const parse = new LinkParseState(client);
    parse.update({ link: 'https://chat.deepseek.com/share/abc', isLink: true, token: '', onUnauthorized: () => undefined });
    for (let i = 0; i < 50 && parse.state.get().status === 'loading'; i++) await flush();
    const { status, error } = parse.state.get();
    expect(status).toBe('error');
    // The service's own words, not the client's fallback text.
    expect(error).toMatch(/.+/);
    expect(error).not.toBe('解析失败，请稍后重试');
    await flush();
    expect(fake.usageEvents().map((e) => [e.event, e.properties.ok])).toEqual([['desktop_parse_link', false]]);
  });
});
