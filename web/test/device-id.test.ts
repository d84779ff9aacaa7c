import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, flush } from './support/fakeHost';
import { openPage } from './support/page';

const CANONICAL = /^desktop_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe('getDeviceId', () => {
  afterEach(() => vi.useRealTimers());

  it('answers the stored identifier', async () => {
    const fake = new FakeHost();
    fake.seedStore('auth.json', { device_id: 'desktop_stored' });
    expect(await openPage(fake).client.getDeviceId()).toBe('desktop_stored');
  });

  it.each([['absent', {}], ['blanks only', { device_id: '   ' }], ['not a text', { device_id: 12 }]])(
    'stores and answers a new canonical identifier when the stored one is %s',
    async (_name, seed) => {
      const fake = new FakeHost();
      fake.seedStore('auth.json', seed);
      const { client } = openPage(fake);
      const id = await client.getDeviceId();
      expect(id).toMatch(CANONICAL);
      expect(fake.saved('auth.json').device_id).toBe(id);
      expect(await client.getDeviceId()).toBe(id);
    },
  );

  it('answers the window candidate when the store fails', async () => {
    const fake = new FakeHost();
    fake.brokenStores.add('auth.json');
    const { client } = openPage(fake);
    const first = await client.getDeviceId();
    expect(first).toMatch(CANONICAL);
    expect(await client.getDeviceId()).toBe(first);
  });

  it('answers the candidate after 1500 ms when the store hangs, and the store work goes on', async () => {
    vi.useFakeTimers();
    const fake = new FakeHost();
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const { client, host } = openPage(fake);
    // A store that does not answer until released.
    const store = host.store('auth.json');
    const realGet = store.get.bind(store);
    store.get = async (key: string) => {
      await gate;
      return realGet(key);
    };
    let answer: string | null = null;
    void client.getDeviceId().then((id) => (answer = id));
    await vi.advanceTimersByTimeAsync(1499);
    expect(answer).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(answer).toMatch(CANONICAL);
    release();
    await flush();
    expect(fake.saved('auth.json').device_id).toBe(answer);
  });
});
