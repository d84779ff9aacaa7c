import { beforeEach, describe, expect, it } from 'vitest';
import { BUILT_IN_PLATFORMS } from '../service/config';
import { loadSharePlatforms, mergePlatformRows, PlatformTable } from '../service/sharePlatforms';
import { FakeHost, jsonAnswer, type FakeAnswer } from './support/fakeHost';
import { ORIGIN } from './support/page';

const row = (host: string, platform = 'p', name = 'P') => ({ host, platform, name });

describe('the built-in table', () => {
  it('holds 16 share hosts, with each display name once in table order', () => {
    const table = new PlatformTable();
    expect(table.hosts()).toHaveLength(16);
    expect(table.supportedPlatformNames()).toEqual([
      'DeepSeek', '豆包', 'Kimi', '腾讯元宝', '千问', '智谱清言', '文心一言', '腾讯ima', '夸克', 'WorkBuddy',
    ]);
  });
});

describe('mergePlatformRows', () => {
  it('cleans hosts, drops blank ones, replaces a known host in place and appends new ones', () => {
    const merged = mergePlatformRows(
      [row('a.test', 'a', 'A'), row('b.test', 'b', 'B')],
      [row('  B.TEST ', 'b2', 'B2'), row('   ', 'x', 'X'), row('c.test', 'c', 'C')],
    );
    expect(merged).toEqual([row('a.test', 'a', 'A'), row('b.test', 'b2', 'B2'), row('c.test', 'c', 'C')]);
  });
});

describe('findShareLink', () => {
  const table = new PlatformTable();
  it.each([
    ['看看 https://chat.deepseek.com/share/abc。', 'https://chat.deepseek.com/share/abc'],
    ['(https://chat.deepseek.com/share/abc),', 'https://chat.deepseek.com/share/abc'],
    ['https://chat.deepseek.com/share/abc.', 'https://chat.deepseek.com/share/abc.'],
    ['https://chat.deepseek.com/share/abc）', 'https://chat.deepseek.com/share/abc）'],
    ['https://chat.deepseek.com/s/a好的', 'https://chat.deepseek.com/s/a好的'],
    ['https://www.kimi.com/share/1 https://chat.deepseek.com/share/2', 'https://www.kimi.com/share/1'],
    ['https://CHAT.DeepSeek.com/share/abc', 'https://CHAT.DeepSeek.com/share/abc'],
    ['https://user@chat.deepseek.com:8443/share/abc', 'https://user@chat.deepseek.com:8443/share/abc'],
    ['https://sub.chat.deepseek.com/share/abc', null],
    ['http://chat.deepseek.com/share/abc', null],
    ['HTTPS://chat.deepseek.com/share/abc', null],
    ['https://example.com/?u=https://chat.deepseek.com/share/abc', null],
    ['https://exa mple.com https://doubao.com/thread/1', 'https://doubao.com/thread/1'],
    ['https://[bad https://doubao.com/x', 'https://doubao.com/x'],
    ['   ', null],
  ])('%s → %s', (text, expected) => {
    expect(table.findShareLink(text)).toBe(expected);
  });

  it('names the platform of a link, "AI" when there is none', () => {
    expect(table.platformNameOfLink('https://yb.tencent.com/s/1')).toBe('腾讯元宝');
    expect(table.platformNameOfLink('no link here')).toBe('AI');
    expect(table.platformDisplayName('wenxin')).toBe('文心一言');
    expect(table.platformDisplayName('')).toBe('AI');
    expect(table.platformDisplayName('unknown')).toBe('AI');
  });
});

describe('loadSharePlatforms', () => {
  let fake: FakeHost;
  beforeEach(() => {
    fake = new FakeHost();
  });

  async function load(answer: () => FakeAnswer) {
    fake.serve(answer);
    const host = fake.window('convert-panel');
    const platforms = new PlatformTable();
    await loadSharePlatforms({ host, origin: ORIGIN, platforms });
    return { platforms, pushes: fake.callsOf('set_ai_share_hosts').map((c) => c.args.hosts as string[]) };
  }

  const serviceList = [row('chat.deepseek.com', 'deepseek', 'DeepSeek Chat'), row('new.ai.test', 'newai', 'NewAI')];

  it('merges the service list over the built-in table, pushes both tables and caches the second', async () => {
    const { platforms, pushes } = await load(() => jsonAnswer({ success: true, data: { platforms: serviceList } }));
    const request = fake.requests[0];
    expect(request.url).toBe(`${ORIGIN}/v11/public/share-platforms`);
    expect(request.headers).toEqual([]);
    expect(platforms.rows.get()[0]).toEqual(row('chat.deepseek.com', 'deepseek', 'DeepSeek Chat'));
    expect(platforms.hosts()).toHaveLength(17);
    expect(pushes).toHaveLength(2);
    expect(pushes[0]).toEqual(BUILT_IN_PLATFORMS.map((r) => r.host));
    expect(pushes[1].at(-1)).toBe('new.ai.test');
    expect(fake.saved('share-platforms.json').platforms).toEqual(platforms.rows.get());
  });

  it('takes a valid cache first; a failed service keeps the cached table', async () => {
    fake.seedStore('share-platforms.json', { platforms: [row(' Cached.AI.test ', 'c', 'Cached')] });
    const { platforms, pushes } = await load(() => ({ status: 503, body: '' }));
    expect(platforms.hosts().at(-1)).toBe('cached.ai.test');
    expect(pushes).toHaveLength(1);
  });

  it.each([
    ['no answer', () => { throw new Error('offline'); }],
    ['body not JSON', () => ({ body: 'oops' })],
    ['success false', () => jsonAnswer({ success: false, data: { platforms: serviceList } })],
    ['empty list', () => jsonAnswer({ success: true, data: { platforms: [] } })],
    ['a row without a name', () => jsonAnswer({ success: true, data: { platforms: [{ host: 'x.test', platform: 'x' }] } })],
  ])('%s: keeps the table and writes no cache', async (_name, answer) => {
    fake.seedStore('share-platforms.json', { platforms: 'garbage' });
    const { platforms } = await load(answer);
    expect(platforms.hosts()).toEqual(BUILT_IN_PLATFORMS.map((r) => r.host));
    expect(fake.saved('share-platforms.json')).toEqual({ platforms: 'garbage' });
  });

  it('goes on without a cache when the store cannot be opened, and ignores a refused push', async () => {
    fake.brokenStores.add('share-platforms.json');
    fake.command('set_ai_share_hosts', () => {
      throw '分享域名状态锁定失败';
    });
    const { platforms } = await load(() => jsonAnswer({ success: true, data: { platforms: serviceList } }));
    expect(platforms.hosts()).toContain('new.ai.test');
  });
});
