import { decodeBase64, isBytesArg } from '../../host/bytes';
import { Host, type BridgeTransport } from '../../host';

// Captured before any test fakes the timers, so flushing still works under vi.useFakeTimers().
const realSetTimeout = globalThis.setTimeout;

/** Lets every pending bridge round trip (and the work behind it) run to its end. */
export async function flush(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((resolve) => realSetTimeout(resolve, 0));
}

export interface FakeRequest {
  window: string;
  method: string;
  url: string;
  path: string;
  headers: [string, string][];
  /** The body as text (bytes decoded as UTF-8), or null. */
  body: string | null;
  bodyBytes: Uint8Array | null;
  /** The time limit the page gave the request, or null for none. */
  timeoutMs: number | null;
  json(): any;
  header(name: string): string | null;
}

export interface FakeAnswer {
  status?: number;
  /** An object is sent as JSON; a string or bytes as they are. */
  body?: unknown;
  headers?: [string, string][];
}

export interface ExchangeAnswer {
  status: number;
  headers: [string, string][];
  body: Uint8Array;
}

type Responder = (request: FakeRequest) => FakeAnswer | Promise<FakeAnswer>;
type CommandHandler = (args: any, window: string) => unknown;

export interface CallRecord {
  window: string;
  cmd: string;
  args: any;
}

export interface SavedDownload {
  fileName: string;
  downloadDir: string | null;
  bytes: Uint8Array;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

export function jsonAnswer(body: unknown, status = 200): FakeAnswer {
  return { status, body };
}

/**
 * A host for unit tests: program commands with sensible defaults, store files shared by every
 * window (with a saved copy per file), events relayed to the windows that listen, and scripted
 * HTTP answers. Every message crosses as JSON text, as in the program.
 */
export class FakeHost {
  readonly calls: CallRecord[] = [];
  readonly requests: FakeRequest[] = [];
  readonly savedDownloads: SavedDownload[] = [];
  /** The live contents of each store file, and what was last saved of it. */
  readonly stores = new Map<string, Map<string, unknown>>();
  readonly savedStores = new Map<string, Map<string, unknown>>();
  /** Store files whose operations fail, as a broken or unreadable file would. */
  readonly brokenStores = new Set<string>();
  private readonly listeners = new Map<string, Set<string>>();
  private readonly receivers = new Map<string, (message: unknown) => void>();
  private readonly commands = new Map<string, CommandHandler>();
  /** Requests in flight by window and request id: "http.fetch_cancel" ends them as the host does. */
  private readonly inFlight = new Map<string, () => void>();
  private responder: Responder = () => {
    throw new Error('network unreachable');
  };

  constructor() {
    this.command('get_app_version', () => '1.0.4');
    this.command('get_latest_clipboard', () => null);
    this.command('set_app_settings', () => null);
    this.command('is_autostart_enabled', () => false);
    this.command('set_autostart_enabled', () => null);
    this.command('get_default_download_dir', () => '/home/u/Downloads');
    this.command('set_ai_share_hosts', () => null);
    this.command('apply_convert_shortcuts', (args) =>
      args.bindings.map((b: { format: string; accelerator: string }) => ({
        format: b.format,
        accelerator: b.accelerator.trim(),
        ok: true,
        error: null,
      })),
    );
    this.command('save_downloaded_file', (args) => {
      let bytes: Uint8Array;
      if (isBytesArg(args.bytes)) bytes = decodeBase64(args.bytes.$bytes);
      else if (Array.isArray(args.bytes)) bytes = Uint8Array.from(args.bytes);
      else throw 'invalid args `bytes` for command `save_downloaded_file`';
      if (/[\\/]/.test(args.fileName)) throw 'bad file name';
      this.savedDownloads.push({ fileName: args.fileName, downloadDir: args.downloadDir, bytes });
      const dir = args.downloadDir ?? '/home/u/Downloads';
      return { fileName: args.fileName, path: `${dir}/${args.fileName}` };
    });
    this.command('download_to_folder', (args, window) => this.downloadToFolder(window, args));
  }

  /**
   * download_to_folder as the host does it: a GET without headers answered by the scripted
   * service, written under the given name only for a 2xx answer, with the host's failure texts.
   */
  private async downloadToFolder(window: string, args: any): Promise<unknown> {
    if (/[\\/]/.test(args.fileName)) throw 'bad file name';
    let answer: ExchangeAnswer;
    try {
      answer = await this.exchange(window, 'GET', args.url, [], null);
    } catch (error) {
      throw `http request failed: ${error instanceof Error ? error.message : String(error)}`;
    }
    if (answer.status < 200 || answer.status > 299) throw `下载失败 (HTTP ${answer.status})`;
    this.savedDownloads.push({ fileName: args.fileName, downloadDir: args.downloadDir, bytes: answer.body });
    const dir = args.downloadDir ?? '/home/u/Downloads';
    return { fileName: args.fileName, path: `${dir}/${args.fileName}` };
  }

  /** Sets (or replaces) a program command; throwing a string answers it with that error text. */
  command(name: string, handler: CommandHandler): void {
    this.commands.set(name, handler);
  }

  /** Scripts the service: every HTTP request is answered by `responder`; throwing means no answer. */
  serve(responder: Responder): void {
    this.responder = responder;
  }

  /** Opens a window of the program; its page talks to this host through a JSON-text transport. */
  window(label: string): Host {
    const transport: BridgeTransport = {
      send: (text) => {
        void this.handle(label, text);
      },
      onReceive: (receive) => {
        this.receivers.set(label, receive);
      },
    };
    return new Host(transport);
  }

  /**
   * Attaches a window whose page lives elsewhere (a browser page in the end-to-end tests): messages
   * for it go to `receive`; the answer is the function that takes the page's message texts.
   */
  connect(label: string, receive: (message: unknown) => void): (text: string) => void {
    this.receivers.set(label, receive);
    return (text) => void this.handle(label, text);
  }

  /** Forgets a window: it no longer receives answers or events, and listens to nothing. */
  disconnect(label: string): void {
    this.receivers.delete(label);
    for (const windows of this.listeners.values()) windows.delete(label);
  }

  /** An event the host itself sends ("clipboard-detected", "convert-shortcut", …). */
  emitHostEvent(event: string, payload: unknown): void {
    for (const window of this.listeners.get(event) ?? []) this.deliver(window, { event, payload });
  }

  /** An event for one window only (the host's "window-moved" goes to the window that moved). */
  emitTo(window: string, event: string, payload: unknown): void {
    if (this.listeners.get(event)?.has(window)) this.deliver(window, { event, payload });
  }

  isListening(window: string, event: string): boolean {
    return this.listeners.get(event)?.has(window) ?? false;
  }

  callsOf(cmd: string): CallRecord[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  /** Usage events posted to "/v11/log", as {event, properties}. */
  usageEvents(): { event: string; user_id: number; properties: Record<string, unknown> }[] {
    return this.requests.filter((r) => r.path === '/v11/log').map((r) => r.json());
  }

  requestsTo(path: string): FakeRequest[] {
    return this.requests.filter((request) => request.path === path);
  }

  storeFile(name: string): Map<string, unknown> {
    let file = this.stores.get(name);
    if (!file) {
      file = new Map();
      this.stores.set(name, file);
    }
    return file;
  }

  /** Puts values into a store file as if a former run had saved them. */
  seedStore(name: string, values: Record<string, unknown>): void {
    const file = this.storeFile(name);
    for (const [key, value] of Object.entries(values)) file.set(key, value);
    this.savedStores.set(name, new Map(file));
  }

  saved(name: string): Record<string, unknown> {
    return Object.fromEntries(this.savedStores.get(name) ?? []);
  }

  private deliver(window: string, message: unknown): void {
    const receive = this.receivers.get(window);
    // Host → page messages are JSON values; a round trip through text keeps the test honest.
    if (receive) queueMicrotask(() => receive(JSON.parse(JSON.stringify(message))));
  }

  private async handle(window: string, text: string): Promise<void> {
    const { id, cmd, args = {} } = JSON.parse(text);
    this.calls.push({ window, cmd, args });
    try {
      const value = await this.run(window, cmd, args);
      this.deliver(window, { id, ok: true, value: value === undefined ? null : value });
    } catch (error) {
      this.deliver(window, { id, ok: false, error: error instanceof Error ? error.message : String(error) });
    }
  }

  private async run(window: string, cmd: string, args: any): Promise<unknown> {
    if (cmd.startsWith('store.')) return this.runStore(cmd, args);
    switch (cmd) {
      case 'event.listen': {
        if (!this.listeners.has(args.event)) this.listeners.set(args.event, new Set());
        this.listeners.get(args.event)!.add(window);
        return null;
      }
      case 'event.unlisten':
        this.listeners.get(args.event)?.delete(window);
        return null;
      case 'event.emit':
        this.emitHostEvent(args.event, args.payload);
        return null;
      case 'event.emit_to':
        this.emitTo(args.target, args.event, args.payload);
        return null;
      case 'http.fetch':
        return this.runFetch(window, args);
      case 'http.fetch_cancel':
        this.inFlight.get(`${window}:${args.requestId}`)?.();
        return null;
    }
    const handler = this.commands.get(cmd);
    if (!handler) throw `command ${cmd} not found`;
    return handler(args, window);
  }

  private runStore(cmd: string, args: any): unknown {
    const name: string = args.path;
    if (this.brokenStores.has(name)) throw `store ${name} is broken`;
    const file = this.storeFile(name);
    switch (cmd) {
      case 'store.load':
        return null;
      case 'store.get':
        return { exists: file.has(args.key), value: file.has(args.key) ? file.get(args.key) : null };
      case 'store.set':
        file.set(args.key, args.value);
        return null;
      case 'store.delete':
        return file.delete(args.key);
      case 'store.has':
        return file.has(args.key);
      case 'store.keys':
        return [...file.keys()];
      case 'store.save':
        this.savedStores.set(name, new Map(file));
        return null;
    }
    throw `command ${cmd} not found`;
  }

  private async runFetch(window: string, args: any): Promise<unknown> {
    let bodyBytes: Uint8Array | null = null;
    if (typeof args.body === 'string') bodyBytes = encoder.encode(args.body);
    else if (isBytesArg(args.body)) bodyBytes = decodeBase64(args.body.$bytes);
    const key = `${window}:${args.requestId}`;
    const cancelled = new Promise<never>((_resolve, reject) => {
      this.inFlight.set(key, () => reject(new Error('request cancelled')));
    });
    let answer: ExchangeAnswer;
    try {
      answer = await Promise.race([
        this.exchange(window, args.method, args.url, args.headers, bodyBytes, args.timeoutMs ?? null),
        cancelled,
      ]);
    } finally {
      this.inFlight.delete(key);
    }
    const body = answer.body;
    return {
      status: answer.status,
      statusText: '',
      url: args.url,
      headers: answer.headers,
      body: { $bytes: Buffer.from(body.buffer, body.byteOffset, body.byteLength).toString('base64') },
    };
  }

  /** One request to the scripted service, recorded in `requests`; a simulated host's own downloads use it too. */
  async exchange(
    window: string,
    method: string,
    address: string,
    headers: [string, string][],
    bodyBytes: Uint8Array | null,
    timeoutMs: number | null = null,
  ): Promise<ExchangeAnswer> {
    const url = new URL(address);
    const request: FakeRequest = {
      window,
      method,
      url: address,
      path: url.pathname,
      headers,
      bodyBytes,
      timeoutMs,
      body: bodyBytes ? decoder.decode(bodyBytes) : null,
      json() {
        return JSON.parse(this.body ?? 'null');
      },
      header(name) {
        return headers.find(([key]) => key.toLowerCase() === name.toLowerCase())?.[1] ?? null;
      },
    };
    this.requests.push(request);
    const answer = await this.responder(request);
    let body: Uint8Array;
    if (answer.body instanceof Uint8Array) body = answer.body;
    else if (typeof answer.body === 'string') body = encoder.encode(answer.body);
    else body = encoder.encode(JSON.stringify(answer.body ?? null));
    return { status: answer.status ?? 200, headers: answer.headers ?? [['content-type', 'application/json']], body };
  }
}
