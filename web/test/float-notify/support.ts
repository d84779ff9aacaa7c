import { createPageServices, startPageServices, type PageServices } from '../../index/pageServices';
import { FloatNotifyModel } from '../../pages/float-notify/floatNotifyModel';
import type { PositionStorage } from '../../pages/float-notify/storedPosition';
import { FakeHost, flush, jsonAnswer, type FakeAnswer, type FakeRequest } from '../support/fakeHost';

export const ANSWER = '## 结论\n\n1. 第一点\n2. 第二点\n';
export const FILE_URL = 'http://127.0.0.1:43117/files/%E6%8A%A5%E5%91%8A.docx';
export const FILE_BYTES = new Uint8Array([80, 75, 3, 4, 1, 2]);
export const DEEPSEEK_LINK = 'https://chat.deepseek.com/share/abc123';

/** A page-local storage in memory, as the web view's localStorage. */
export function memoryStorage(initial: Record<string, string> = {}): PositionStorage & { items: Map<string, string> } {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
  };
}

/**
 * The float notification's window as the host keeps it: physical position and size, the host's
 * placement commands and the window facility, each call recorded by the FakeHost.
 */
export class FloatWindow {
  x: number;
  y: number;
  width: number;
  height: number;
  visible = true;
  /** When set, `set_float_notify_expanded` answers without resizing (a host that is slow or refuses). */
  frozen = false;

  constructor(
    readonly scale = 1,
    readonly workArea = { x: 0, y: 0, width: 1920, height: 1040 },
  ) {
    this.width = Math.round(360 * scale);
    this.height = Math.round(76 * scale);
    [this.x, this.y] = this.corner(this.width, this.height);
  }

  private corner(width: number, height: number): [number, number] {
    const margin = Math.round(16 * this.scale);
    return [this.workArea.x + this.workArea.width - width - margin, this.workArea.y + this.workArea.height - height - margin];
  }

  install(fake: FakeHost): void {
    fake.command('set_float_notify_expanded', ({ expanded, preservePosition }) => {
      if (this.frozen) return null;
      this.width = Math.round((expanded ? 420 : 360) * this.scale);
      this.height = Math.round((expanded ? 184 : 76) * this.scale);
      if (!preservePosition) [this.x, this.y] = this.corner(this.width, this.height);
      return null;
    });
    fake.command('restore_float_notify_position', ({ x, y }) => {
      const margin = Math.round(16 * this.scale);
      const maxX = this.workArea.x + this.workArea.width - this.width - margin;
      const maxY = this.workArea.y + this.workArea.height - this.height - margin;
      this.x = Math.min(Math.max(x, this.workArea.x + margin), maxX);
      this.y = Math.min(Math.max(y, this.workArea.y + margin), maxY);
      return null;
    });
    fake.command('window.outer_size', () => ({ width: this.width, height: this.height }));
    fake.command('window.outer_position', () => ({ x: this.x, y: this.y }));
    fake.command('window.scale_factor', () => this.scale);
    fake.command('window.set_size', ({ width, height, physical }) => {
      this.width = physical ? width : Math.round(width * this.scale);
      this.height = physical ? height : Math.round(height * this.scale);
      return null;
    });
    fake.command('window.set_position', ({ x, y, physical }) => {
      this.x = physical ? x : Math.round(x * this.scale);
      this.y = physical ? y : Math.round(y * this.scale);
      return null;
    });
    fake.command('window.hide', () => {
      this.visible = false;
      return null;
    });
    fake.command('window.start_dragging', () => null);
  }
}

export interface ServiceScript {
  convert?: (request: FakeRequest) => FakeAnswer | Promise<FakeAnswer>;
  extract?: (request: FakeRequest) => FakeAnswer | Promise<FakeAnswer>;
  userInfo?: () => FakeAnswer | Promise<FakeAnswer>;
}

export interface FloatSetup {
  signedIn?: boolean;
  settings?: Record<string, unknown>;
  stored?: Record<string, string>;
  latest?: { content: string; kind: string } | null;
  scale?: number;
  service?: ServiceScript;
  /** Start the model only after the page's states have settled (the usual case: the screen loads later). */
  settle?: boolean;
}

export async function setupFloat(options: FloatSetup = {}) {
  const fake = new FakeHost();
  const win = new FloatWindow(options.scale ?? 1);
  win.install(fake);
  fake.seedStore('auth.json', options.signedIn === false ? { device_id: 'desktop_d' } : { token: 'tok', refresh_token: 'r', device_id: 'desktop_d' });
  if (options.settings) fake.seedStore('settings.json', options.settings);
  fake.command('get_latest_clipboard', () => options.latest ?? null);
  fake.command('open_convert_panel', () => null);
  fake.command('open_path', () => null);
  fake.command('reveal_path', () => null);
  fake.command('select_download_dir', () => null);
  const script = options.service ?? {};
  fake.serve((request) => {
    if (request.path === '/v11/log') return { body: '' };
    if (request.path === '/v11/get-user-info') return script.userInfo?.() ?? jsonAnswer({ success: true, data: { id: 7, username: 'u' } });
    if (request.path.startsWith('/v11/convert-to-')) return script.convert?.(request) ?? jsonAnswer({ success: true, data: { url: FILE_URL } });
    if (request.path === '/v11/extract-url') return script.extract?.(request) ?? jsonAnswer({ success: false, message: '链接已失效' });
    if (request.path.startsWith('/files/')) return { body: FILE_BYTES, headers: [['content-type', 'application/octet-stream']] };
    return { status: 404, body: '' };
  });
  const services: PageServices = createPageServices(fake.window('float-notify'), 'float-notify');
  startPageServices(services);
  if (options.settle !== false) await flush(40);
  const storage = memoryStorage(options.stored);
  const model = new FloatNotifyModel({ ...services, storage });
  model.start();
  await flush(20);
  // What the page did while starting, kept apart so each test sees only the calls it caused.
  const startCalls = fake.calls.splice(0);
  return {
    fake,
    startCalls,
    win,
    services,
    storage,
    model,
    view: () => model.snapshot.get().view,
    snapshot: () => model.snapshot.get(),
    /** What the clipboard watcher sends when it sees a copy. */
    detect: async (content: string, kind = 'markdown') => {
      fake.emitHostEvent('clipboard-detected', { content, kind });
      await flush(20);
    },
    expandCalls: () => fake.callsOf('set_float_notify_expanded').map((call) => call.args),
  };
}

export { flush, jsonAnswer };
