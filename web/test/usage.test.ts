import { afterEach, describe, expect, it, vi } from 'vitest';
import { localDate, osOfUserAgent } from '../service/usage';
import { FakeHost, flush } from './support/fakeHost';
import { openPage } from './support/page';

describe('trackEvent', () => {
  it('posts the event record to /v11/log without a token, own properties laid over the common ones', async () => {
    const fake = new FakeHost();
    fake.seedStore('auth.json', { device_id: 'desktop_d' });
    fake.serve(() => ({ status: 500, body: 'ignored' }));
    const { client } = openPage(fake);
    client.usage.userId = 7;
    await client.usage.trackEvent('desktop_convert', { format: 'pdf', os: 'custom' });
    const [request] = fake.requests;
    expect(request.method).toBe('POST');
    expect(request.url).toBe('https://svc.test/v11/log');
    expect(request.headers).toEqual([['Content-Type', 'application/json']]);
    expect(Object.keys(request.json())).toEqual(['event', 'platform', 'user_id', 'session_id', 'properties']);
    expect(request.json()).toEqual({
      event: 'desktop_convert',
      platform: 5,
      user_id: 7,
      session_id: client.usage.sessionId,
      properties: { device_id: 'desktop_d', os: 'custom', app_version: '1.0.4', format: 'pdf' },
    });
    expect(client.usage.sessionId).toMatch(/^sess_[0-9a-f-]{36}$/);
  });

  it('never fails, and a failing get_app_version gives "" for the page life without asking again', async () => {
    const fake = new FakeHost();
    fake.command('get_app_version', () => {
      throw 'no version';
    });
    const { client } = openPage(fake);
    await expect(client.usage.trackEvent('a')).resolves.toBeUndefined(); // no network: swallowed
    fake.serve(() => ({ body: '' }));
    await client.usage.trackEvent('b');
    expect(fake.usageEvents()[0].properties.app_version).toBe('');
    expect(fake.callsOf('get_app_version')).toHaveLength(1);
  });

  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64)', 'windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'macos'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', ''],
  ])('os of %s is "%s"', (userAgent, os) => {
    expect(osOfUserAgent(userAgent)).toBe(os);
  });
});

describe('recordLaunch', () => {
  afterEach(() => vi.useRealTimers());

  async function launchOn(fake: FakeHost, date: Date) {
    vi.useFakeTimers({ now: date, toFake: ['Date'] });
    const { client } = openPage(fake);
    await client.usage.recordLaunch();
    await client.usage.recordLaunch(); // a second call in the same page does nothing
    await flush();
    vi.useRealTimers();
    const events = fake.usageEvents().map((e) => e.event);
    fake.requests.length = 0;
    return events;
  }

  it('sends install then active on the first start, nothing more that day, active again the next day', async () => {
    const fake = new FakeHost();
    fake.serve(() => ({ body: '' }));
    expect(await launchOn(fake, new Date(2026, 0, 9, 8, 0))).toEqual(['desktop_install', 'desktop_active']);
    expect(fake.saved('track.json')).toEqual({ installed: true, last_active: '2026-01-09' });
    expect(await launchOn(fake, new Date(2026, 0, 9, 23, 59))).toEqual([]);
    expect(await launchOn(fake, new Date(2026, 0, 10, 0, 1))).toEqual(['desktop_active']);
    expect(fake.saved('track.json').last_active).toBe('2026-01-10');
  });

  it('ends silently when the store is broken', async () => {
    const fake = new FakeHost();
    fake.brokenStores.add('track.json');
    fake.serve(() => ({ body: '' }));
    expect(await launchOn(fake, new Date(2026, 4, 1))).toEqual([]);
  });

  it('writes the local date with leading zeros', () => {
    expect(localDate(new Date(2026, 2, 5, 23, 30))).toBe('2026-03-05');
  });
});
