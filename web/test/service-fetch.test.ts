import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, flush, jsonAnswer, type FakeRequest } from './support/fakeHost';
import { openPage } from './support/page';

function answer401(request: FakeRequest) {
  return request.header('authorization') === 'Bearer fresh'
    ? jsonAnswer({ success: true, data: { ok: 1 } })
    : jsonAnswer({ success: false, message: 'expired' }, 401);
}

describe('serviceFetch', () => {
  let fake: FakeHost;
  beforeEach(() => {
    fake = new FakeHost();
    fake.seedStore('auth.json', { token: 'old', refresh_token: 'r-1', device_id: 'desktop_dev' });
  });

  it('sends JSON with the bearer token and returns other statuses untouched', async () => {
    fake.serve(() => jsonAnswer({ success: false }, 500));
    const { client } = openPage(fake);
    const onUnauthorized = vi.fn();
    const response = await client.fetch('/v11/x?a=1', { method: 'POST', json: { a: 1 } }, 'old', onUnauthorized);
    expect(response.status).toBe(500);
    const [request] = fake.requests;
    expect(request.url).toBe('https://svc.test/v11/x?a=1');
    expect(request.headers).toEqual([
      ['Content-Type', 'application/json'],
      ['Authorization', 'Bearer old'],
    ]);
    expect(request.json()).toEqual({ a: 1 });
    expect(onUnauthorized).not.toHaveBeenCalled();
  });

  it('sends no Authorization without a token, and the JSON type also on a bare GET', async () => {
    fake.serve(() => jsonAnswer({}));
    const { client } = openPage(fake);
    await client.fetch('/v11/y', { method: 'GET' }, '', () => undefined);
    expect(fake.requests[0].headers).toEqual([['Content-Type', 'application/json']]);
    expect(fake.requests[0].body).toBeNull();
  });

  it.each([
    ['pair inside data', { data: { access_token: 'fresh', refresh_token: 'r-2' } }, 'r-2'],
    ['pair at the top level', { access_token: 'fresh', refresh_token: 'r-2' }, 'r-2'],
    ['"token" in place of access_token', { token: 'fresh', refresh_token: '' }, ''],
    ['top level without a refresh token', { success: false, token: 'fresh' }, ''],
  ])('renews once on 401 (%s) and repeats the request', async (_name, refreshBody, storedRefresh) => {
    fake.serve((request) => (request.path === '/v11/refresh-token' ? jsonAnswer(refreshBody) : answer401(request)));
    const { client } = openPage(fake);
    const onUnauthorized = vi.fn();
    const response = await client.fetch('/v11/z', { method: 'POST', json: { q: 1 } }, 'old', onUnauthorized);

    expect(response.status).toBe(200);
    expect(onUnauthorized).not.toHaveBeenCalled();
    const [first, refresh, repeat] = fake.requests;
    expect(refresh.path).toBe('/v11/refresh-token');
    expect(refresh.headers).toEqual([['Content-Type', 'application/json']]);
    expect(refresh.json()).toEqual({ token: 'old', refreshToken: 'r-1', deviceId: 'desktop_dev' });
    expect(repeat.body).toBe(first.body);
    expect(repeat.header('authorization')).toBe('Bearer fresh');
    expect(fake.saved('auth.json')).toMatchObject({ token: 'fresh', refresh_token: storedRefresh });
  });

  it.each([
    ['no stored refresh token', '', () => jsonAnswer({}), 1],
    ['refresh refused', 'r-1', () => jsonAnswer({ success: false }, 403), 2],
    ['refresh answer without a pair', 'r-1', () => jsonAnswer({ data: { access_token: 'a' } }), 2],
    ['empty access token', 'r-1', () => jsonAnswer({ access_token: '', token: 'x' }), 2],
  ])('%s: runs the on-unauthorised action and returns the first 401', async (_name, stored, refresh, requestCount) => {
    fake.seedStore('auth.json', { refresh_token: stored });
    fake.serve((request) => (request.path === '/v11/refresh-token' ? refresh() : answer401(request)));
    const { client } = openPage(fake);
    const onUnauthorized = vi.fn();
    const response = await client.fetch('/v11/z', { method: 'GET' }, 'old', onUnauthorized);
    expect(response.status).toBe(401);
    expect(response.json()).toEqual({ success: false, message: 'expired' });
    expect(onUnauthorized).toHaveBeenCalledTimes(1);
    expect(fake.requests).toHaveLength(requestCount);
  });

  it('returns a second 401 unchanged: no second renewal, no on-unauthorised action', async () => {
    fake.serve((request) =>
      request.path === '/v11/refresh-token'
        ? jsonAnswer({ access_token: 'fresh', refresh_token: 'r-2' })
        : jsonAnswer({ again: true }, 401),
    );
    const { client } = openPage(fake);
    const onUnauthorized = vi.fn();
    const response = await client.fetch('/v11/z', { method: 'GET' }, 'old', onUnauthorized);
    expect(response.status).toBe(401);
    expect(fake.requests.map((r) => r.path)).toEqual(['/v11/z', '/v11/refresh-token', '/v11/z']);
    expect(onUnauthorized).not.toHaveBeenCalled();
  });

  it('fails like a missing answer when the refresh answer is not JSON', async () => {
    fake.serve((request) => (request.path === '/v11/refresh-token' ? { body: '<html>' } : answer401(request)));
    const { client } = openPage(fake);
    const onUnauthorized = vi.fn();
    await expect(client.fetch('/v11/z', { method: 'GET' }, 'old', onUnauthorized)).rejects.toThrow();
    expect(onUnauthorized).not.toHaveBeenCalled();
  });

  it('fails when no answer arrives', async () => {
    const { client } = openPage(fake);
    await expect(client.fetch('/v11/z', { method: 'GET' }, 'old', () => undefined)).rejects.toThrow('network unreachable');
  });

  it('sends a multipart form with its own content type, the token and the bytes intact', async () => {
    fake.serve(() => jsonAnswer({ success: true }));
    const { client } = openPage(fake);
    const { encodeMultipart } = await import('../service/multipart');
    const bytes = new Uint8Array([0, 255, 13, 10, 45, 45]);
    await client.fetch('/v11/upload-avatar', { method: 'POST', form: encodeMultipart({ avatar: { name: 'a.png', type: 'image/png', bytes } }) }, 't', () => undefined);
    const [request] = fake.requests;
    const type = request.header('content-type')!;
    expect(type).toMatch(/^multipart\/form-data; boundary=/);
    expect(request.header('authorization')).toBe('Bearer t');
    // The platform's own parser reads the form back, the picture's bytes unchanged.
    const form = await new Response(request.bodyBytes as Uint8Array<ArrayBuffer>, { headers: { 'content-type': type } }).formData();
    const file = form.get('avatar') as File;
    expect(file.name).toBe('a.png');
    expect(file.type).toBe('image/png');
    expect(new Uint8Array(await file.arrayBuffer())).toEqual(bytes);
    await flush();
  });
});
