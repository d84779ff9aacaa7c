import { describe, expect, it, vi } from 'vitest';
import { Host, HostError } from '../host';
import { decodeBase64, encodeBase64 } from '../host/bytes';
import { windowTransport } from '../host/transport';
import { FakeHost, flush } from './support/fakeHost';

/** A window as the web view would present it, with the script message handler of WebKitGTK or WebView2. */
function fakeWindow(kind: 'webkit' | 'webview') {
  const sent: any[] = [];
  const post = { postMessage: (text: string) => sent.push(JSON.parse(text)) };
  const win: any = kind === 'webkit' ? { webkit: { messageHandlers: { quorv: post } } } : { chrome: { webview: post } };
  return { win, sent, receive: (message: unknown) => win.__quorvReceive(message) };
}

describe('the bridge transport', () => {
  it.each(['webkit', 'webview'] as const)('numbers calls over %s and settles each on its reply', async (kind) => {
    const { win, sent, receive } = fakeWindow(kind);
    const host = new Host(windowTransport(win));
    const version = host.invoke('get_app_version');
    const saved = host.invoke('open_path', { path: '/x' });
    expect(sent).toEqual([
      { id: 1, cmd: 'get_app_version', args: {} },
      { id: 2, cmd: 'open_path', args: { path: '/x' } },
    ]);
    receive({ id: 2, ok: false, error: '打开文件失败' });
    receive({ id: 1, ok: true, value: '1.0.4' });
    receive({ id: 1, ok: true, value: 'late duplicate' });
    await expect(version).resolves.toBe('1.0.4');
    await expect(saved).rejects.toEqual(new HostError('打开文件失败'));
  });

  it("prefers the host's own entry point, which marks messages as the page's, over the raw handler", async () => {
    const { win, sent: raw, receive } = fakeWindow('webkit');
    const marked: string[] = [];
    win.__quorvPost = (text: string) => marked.push(text);
    const host = new Host(windowTransport(win));
    const version = host.invoke('get_app_version');
    expect(raw).toEqual([]);
    expect(JSON.parse(marked[0])).toEqual({ id: 1, cmd: 'get_app_version', args: {} });
    receive({ id: 1, ok: true, value: '1.0.4' });
    await expect(version).resolves.toBe('1.0.4');
  });

  it('ignores replies and events it cannot read', () => {
    const { win, receive } = fakeWindow('webkit');
    const host = new Host(windowTransport(win));
    const handler = vi.fn();
    host.listen('clipboard-detected', handler);
    for (const message of [null, 42, 'not json', '{"event":1}', { id: 'x', ok: true }, { id: 999, ok: true }, {}]) {
      expect(() => receive(message)).not.toThrow();
    }
    receive({ event: 'clipboard-detected', payload: { kind: 'link' } });
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it('outside the program every call fails with a clear error', async () => {
    const host = new Host(windowTransport({} as Window));
    await expect(host.invoke('get_app_version')).rejects.toThrow('host bridge unavailable');
  });
});

describe('events', () => {
  it('asks the host once per event name, dispatches locally and unlistens with the last handler', async () => {
    const fake = new FakeHost();
    const host = fake.window('convert-panel');
    const first = vi.fn();
    const second = vi.fn(() => {
      throw new Error('a failing handler does not stop the others');
    });
    const stopFirst = host.listen('update-available', first);
    const stopSecond = host.listen('update-available', second);
    await flush();
    expect(fake.callsOf('event.listen')).toHaveLength(1);
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    fake.emitHostEvent('update-available', '1.0.5');
    await flush();
    quiet.mockRestore();
    expect(first).toHaveBeenCalledWith('1.0.5');
    stopFirst();
    stopFirst();
    expect(fake.callsOf('event.unlisten')).toHaveLength(0);
    stopSecond();
    await flush();
    expect(fake.isListening('convert-panel', 'update-available')).toBe(false);
    fake.emitHostEvent('update-available', '1.0.6');
    await flush();
    expect(first).toHaveBeenCalledTimes(1);
  });

  it('relays an emitted event to every listening window, the sender included', async () => {
    const fake = new FakeHost();
    const a = fake.window('convert-panel');
    const b = fake.window('float-notify');
    const seenA = vi.fn();
    const seenB = vi.fn();
    a.listen('auth-changed', seenA);
    b.listen('auth-changed', seenB);
    await flush();
    await a.emit('auth-changed', { token: 't' });
    await flush();
    expect(seenA).toHaveBeenCalledWith({ token: 't' });
    expect(seenB).toHaveBeenCalledWith({ token: 't' });
  });
});

describe('bytes', () => {
  it.each([0, 1, 2, 3, 4, 3 * 0x4000 - 1, 3 * 0x4000, 3 * 0x4000 + 1, 100_003])('%i bytes survive a round trip', (size) => {
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i++) bytes[i] = (i * 131 + 7) & 0xff;
    const text = encodeBase64(bytes);
    expect(text).toBe(Buffer.from(bytes).toString('base64'));
    expect(decodeBase64(text)).toEqual(bytes);
  });

  it('an HTTP body arrives as bytes and a file goes to the host in the compact form', async () => {
    const fake = new FakeHost();
    const body = new Uint8Array(3 * 1024 * 1024).map((_, i) => i % 251);
    fake.serve(() => ({ status: 200, body }));
    const host = fake.window('convert-panel');
    const response = await host.fetch({ method: 'GET', url: 'https://files.test/a.pdf' });
    // Compared as buffers: an element-wise deep equal of megabytes is needlessly slow.
    expect(Buffer.compare(response.body, body)).toBe(0);
    await host.commands.saveDownloadedFile('a.pdf', response.body, null);
    expect(Buffer.compare(fake.savedDownloads[0].bytes, body)).toBe(0);
    expect(typeof fake.callsOf('save_downloaded_file')[0].args.bytes.$bytes).toBe('string');
  });

  it.each([
    ['no status', { body: null }],
    ['a status that is no number', { status: '200' }],
    ['a body that is not base64', { status: 200, body: { $bytes: '***' } }],
    ['a body of another type', { status: 200, body: 12 }],
    ['no object at all', 'ok'],
  ])('an http.fetch answer with %s fails the request with a clear error', async (_name, answer) => {
    const { httpFetch } = await import('../host/http');
    const bridge = { invoke: async () => answer } as never;
    await expect(httpFetch(bridge, { method: 'GET', url: 'https://a.test/' })).rejects.toThrow('malformed http.fetch answer');
  });

  it('cancels a pending request on the host when its signal aborts', async () => {
    const fake = new FakeHost();
    let release!: () => void;
    fake.serve(() => new Promise((resolve) => (release = () => resolve({ body: '' }))));
    const host = fake.window('w');
    const controller = new AbortController();
    const pending = host.fetch({ method: 'GET', url: 'https://a.test/', signal: controller.signal });
    const settled = pending.then(
      () => null,
      (error: Error) => error.message,
    );
    await flush();
    controller.abort();
    await flush();
    expect(fake.callsOf('http.fetch_cancel')[0].args).toEqual({ requestId: fake.callsOf('http.fetch')[0].args.requestId });
    // As the host does: the cancelled request answers with its cancellation, not the late answer.
    release();
    expect(await settled).toBe('request cancelled');
  });
});
