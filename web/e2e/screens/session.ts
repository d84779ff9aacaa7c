/**
 * One run of the program's page in Chromium, as close to the real program as a browser gets: the
 * two windows ("convert-panel" and "float-notify") are pages of one browser context loading the
 * built page, and they talk to a host living in this process over the same JSON texts the real
 * bridge carries. The host keeps store files, relays events between the windows, simulates window
 * sizes and positions (a size change resizes the page's viewport), writes saved files into a real
 * folder, and sends HTTP to a real reference service on loopback. The service's embeddable pages
 * (sign-in, template editor) load inside the page's frames from that same service.
 */
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { inject } from 'vitest';
import { decodeBase64, isBytesArg } from '../../host/bytes';
import { FakeHost, type ExchangeAnswer, type FakeAnswer, type FakeRequest } from '../../test/support/fakeHost';
import { signUp, startReferenceService, type RunningService } from '../../test/service/referenceService';

export type WindowLabel = 'convert-panel' | 'float-notify';

/** The service origin and file hosts the page was built with (the loopback profile). */
const BUILT = JSON.parse(
  readFileSync(fileURLToPath(new URL('../../../config/service.loopback.json', import.meta.url)), 'utf8'),
) as { serviceOrigin: string; fileHosts: string[] };

const SHOTS = fileURLToPath(new URL('../.shots/', import.meta.url));

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** What the host knows of one window: physical position, logical size, flags. */
export interface WindowSim {
  label: WindowLabel;
  page: Page | null;
  position: { x: number; y: number };
  size: { width: number; height: number };
  visible: boolean;
  maximized: boolean;
  minimized: boolean;
}

export interface SessionOptions {
  /** Sign a new user up on the service and store the token pair before any window opens. */
  signedIn?: boolean;
  /** Store files as a former run left them ("settings.json": {...}, ...). */
  stores?: Record<string, Record<string, unknown>>;
  /** The primary monitor's work area in physical pixels (default 1920 × 1080 at 0,0). */
  workArea?: Rect;
  /** The monitor's scale factor (default 1). */
  scaleFactor?: number;
  /** More options for the reference service (e.g. "--daily-allowance", "0"). */
  serviceArgs?: string[];
  /** The web views' user agent (default: a Windows WebView2 one; one containing "Mac" gives the macOS header). */
  userAgent?: string;
}

export interface OpenOptions {
  /** Values put into the window's local storage before the page starts. */
  localStorage?: Record<string, string>;
}

const WINDOWS_UA =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 Edg/120.0';
const FLOAT_MARGIN = 16;
const FLOAT_COLLAPSED = { width: 360, height: 76 };
const FLOAT_EXPANDED = { width: 420, height: 184 };
const PANEL_SIZE = { width: 900, height: 680 };

const require = createRequire(import.meta.url);
let axeSource: string | null = null;

export interface AxeViolation {
  id: string;
  impact: string | null;
  help: string;
  nodes: string[];
}

/** The host's name rule: a bare file name, no path. */
function checkFileName(fileName: unknown): asserts fileName is string {
  if (typeof fileName !== 'string' || fileName === '' || /[\\/\0]/.test(fileName) || fileName === '.' || fileName === '..') {
    throw '文件名无效';
  }
}

export class AppSession {
  readonly host = new FakeHost();
  readonly windows = new Map<WindowLabel, WindowSim>();
  /** Where saved files land (the default download folder) and the user's home folder. */
  readonly downloadDir: string;
  readonly homeDir: string;
  /** The user signed up for this session, when `signedIn`. */
  user: { username: string; access: string; refresh: string } | null = null;

  /** What the host answers: the clipboard's text, the latest detection, the pending update… */
  clipboardText: string | null = null;
  latestDetection: { content: string; kind: string } | null = null;
  pendingUpdate: string | null = null;
  /** When set, `install_update` fails with this text. */
  installUpdateError: string | null = null;
  /** What the folder picker answers (null: cancelled). */
  folderPickerAnswer: string | null = null;
  /** Moves the next native window drag makes (physical pixels); null: the drag goes nowhere. */
  nextDrag: { dx: number; dy: number } | null = null;
  autostart = false;

  private context: BrowserContext | null = null;
  private readonly pageLabels = new WeakMap<Page, WindowLabel>();
  private readonly senders = new Map<WindowLabel, (text: string) => void>();
  private readonly root: string;
  private readonly workArea: Rect;
  private readonly scale: number;
  private readonly userAgent: string;

  private constructor(
    private readonly browser: Browser,
    readonly service: RunningService,
    readonly appOrigin: string,
    options: SessionOptions,
  ) {
    this.root = mkdtempSync(join(tmpdir(), 'quorv-e2e-'));
    this.homeDir = join(this.root, 'home');
    this.downloadDir = join(this.homeDir, 'Downloads');
    mkdirSync(this.downloadDir, { recursive: true });
    this.workArea = options.workArea ?? { x: 0, y: 0, width: 1920, height: 1080 };
    this.scale = options.scaleFactor ?? 1;
    this.userAgent = options.userAgent ?? WINDOWS_UA;
    for (const [name, values] of Object.entries(options.stores ?? {})) this.host.seedStore(name, values);
    this.installHostCommands();
  }

  static async start(browser: Browser, options: SessionOptions = {}): Promise<AppSession> {
    const appOrigin = inject('appOrigin');
    const service = await startReferenceService([
      '--page-origin',
      appOrigin,
      '--public-files-origin',
      BUILT.fileHosts[0]!,
      ...(options.serviceArgs ?? []),
    ]);
    const session = new AppSession(browser, service, appOrigin, options);
    if (options.signedIn) await session.signUp();
    return session;
  }

  /** Signs a new user up and stores the pair in "auth.json", as a former sign-in would have. */
  async signUp(username = `u${Date.now() % 1e8}${Math.floor(Math.random() * 1000)}`) {
    const pair = await signUp(this.service.origin, username);
    this.user = { username, ...pair };
    this.host.seedStore('auth.json', { token: pair.access, refresh_token: pair.refresh });
    return this.user;
  }

  /** The service's real address for an address the page was built with. */
  /** A page's request answered by the reference service (what the session does by default). */
  async forward(request: FakeRequest): Promise<FakeAnswer> {
    const response = await fetch(this.realUrl(request.url), {
      method: request.method,
      headers: request.headers,
      body: (request.bodyBytes as Uint8Array<ArrayBuffer> | null) ?? undefined,
      redirect: 'manual',
    });
    return { status: response.status, body: new Uint8Array(await response.arrayBuffer()), headers: [...response.headers.entries()] };
  }

  realUrl(url: string): string {
    const built = BUILT.serviceOrigin.replace(/\/+$/, '');
    if (url === built || url.startsWith(built + '/')) return this.service.origin + url.slice(built.length);
    for (const fileHost of BUILT.fileHosts) {
      if (url === fileHost || url.startsWith(fileHost + '/')) return this.service.filesOrigin + url.slice(fileHost.length);
    }
    return url;
  }

  /** Opens a window of the program: its page is loaded and has started when this returns. */
  async open(label: WindowLabel, options: OpenOptions = {}): Promise<Page> {
    const context = await this.ensureContext();
    const sim = this.sim(label);
    const page = await context.newPage();
    this.pageLabels.set(page, label);
    sim.page = page;
    sim.visible = label === 'convert-panel';
    await page.setViewportSize(sim.size);
    const receive = (message: unknown) => {
      page.evaluate((m) => (window as unknown as { __quorvReceive?: (m: unknown) => void }).__quorvReceive?.(m), message).catch(() => {
        // The page is gone or navigating; the real host drops such messages too.
      });
    };
    this.senders.set(label, this.host.connect(label, receive));
    await page.addInitScript(
      ({ label, storage }) => {
        const w = window as unknown as Record<string, unknown>;
        w['__QUORV__'] = { label, platform: 'windows' };
        w['__quorvPost'] = (text: string) => (w['__harnessPost'] as (t: string) => void)(text);
        for (const [key, value] of Object.entries(storage)) window.localStorage.setItem(key, value);
      },
      { label, storage: options.localStorage ?? {} },
    );
    await page.goto(`${this.appOrigin}/index.html#/${label}`);
    return page;
  }

  /** The page of an open window. */
  page(label: WindowLabel): Page {
    const page = this.windows.get(label)?.page;
    if (!page) throw new Error(`window ${label} is not open`);
    return page;
  }

  sim(label: WindowLabel): WindowSim {
    let sim = this.windows.get(label);
    if (!sim) {
      const size = label === 'float-notify' ? { ...FLOAT_COLLAPSED } : { ...PANEL_SIZE };
      sim = {
        label,
        page: null,
        size,
        position: label === 'float-notify' ? this.floatCorner(size) : { x: 510 * this.scale, y: 200 * this.scale },
        visible: false,
        maximized: false,
        minimized: false,
      };
      this.windows.set(label, sim);
    }
    return sim;
  }

  /**
   * What the host does when its clipboard watcher finds something: remember it, tell every window,
   * and bring forward the float notification (an answer) or the convert panel (a share link).
   */
  detect(content: string, kind: 'markdown' | 'link'): void {
    this.latestDetection = { content, kind };
    this.host.emitHostEvent('clipboard-detected', { content, kind });
    if (kind === 'markdown') this.sim('float-notify').visible = true;
    else this.sim('convert-panel').visible = true;
  }

  /** A convert shortcut pressed: the panel comes forward and hears the format. */
  pressShortcut(format: string): void {
    this.sim('convert-panel').visible = true;
    this.host.emitHostEvent('convert-shortcut', format);
  }

  /** Host events for one window or all ("update-available", "auto-parse-link", …). */
  emit(event: string, payload: unknown = null, window?: WindowLabel): void {
    if (window) this.host.emitTo(window, event, payload);
    else this.host.emitHostEvent(event, payload);
  }

  /** Calls of a host command so far, with the window that made them. */
  calls(cmd: string) {
    return this.host.callsOf(cmd);
  }

  /** A screenshot of a window's page into e2e/.shots/<name>.png (for looking at, not comparing). */
  async shot(label: WindowLabel, name: string): Promise<string> {
    mkdirSync(SHOTS, { recursive: true });
    const path = join(SHOTS, `${name}.png`);
    await this.page(label).screenshot({ path, animations: 'disabled' });
    return path;
  }

  /** axe-core's serious and critical findings on a window's page as it is now. */
  async accessibilityViolations(label: WindowLabel): Promise<AxeViolation[]> {
    axeSource ??= readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
    const page = this.page(label);
    const loaded = await page.evaluate(() => typeof (window as unknown as { axe?: unknown }).axe === 'object');
    if (!loaded) await page.evaluate(axeSource);
    const results = await page.evaluate(async () => {
      const axe = (window as unknown as { axe: { run: (ctx: unknown, opts: unknown) => Promise<any> } }).axe;
      const result = await axe.run(document, { resultTypes: ['violations'] });
      return (result.violations as any[]).map((v) => ({
        id: v.id as string,
        impact: (v.impact ?? null) as string | null,
        help: v.help as string,
        nodes: (v.nodes as any[]).map((n) => `${(n.target as string[]).join(' ')}: ${n.failureSummary ?? ''}`),
      }));
    });
    return results.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  }

  /** Files saved into a folder (the download folder by default), by name. */
  savedFile(name: string, folder = this.downloadDir): Buffer {
    return readFileSync(join(folder, name));
  }

  async close(): Promise<void> {
    await this.context?.close().catch(() => {});
    await this.service.stop();
    rmSync(this.root, { recursive: true, force: true });
  }

  private async ensureContext(): Promise<BrowserContext> {
    if (this.context) return this.context;
    const context = await this.browser.newContext({
      deviceScaleFactor: this.scale,
      userAgent: this.userAgent,
      locale: 'zh-CN',
      bypassCSP: true,
    });
    await context.exposeBinding('__harnessPost', ({ page }, text: string) => {
      const label = this.pageLabels.get(page);
      if (label) this.senders.get(label)?.(text);
    });
    // The page loads from the harness; the service's pages from the service (under the address the
    // page was built with). Nothing else is reachable.
    await context.route('**/*', async (route) => {
      const url = route.request().url();
      if (url.startsWith(this.appOrigin + '/') || url.startsWith('data:') || url.startsWith('blob:')) return route.continue();
      const real = this.realUrl(url);
      if (real === url) return route.abort();
      try {
        const response = await route.fetch({ url: real });
        await route.fulfill({ response });
      } catch {
        await route.abort().catch(() => {});
      }
    });
    this.context = context;
    return context;
  }

  private floatCorner(size: { width: number; height: number }) {
    const wa = this.workArea;
    return {
      x: Math.round(wa.x + wa.width - (size.width + FLOAT_MARGIN) * this.scale),
      y: Math.round(wa.y + wa.height - (size.height + FLOAT_MARGIN) * this.scale),
    };
  }

  /** Keeps a window wholly inside the work area, as the host's placement does. */
  private clampToWorkArea(position: { x: number; y: number }, size: { width: number; height: number }) {
    const wa = this.workArea;
    const w = size.width * this.scale;
    const h = size.height * this.scale;
    return {
      x: Math.max(wa.x, Math.min(position.x, wa.x + wa.width - w)),
      y: Math.max(wa.y, Math.min(position.y, wa.y + wa.height - h)),
    };
  }

  private async resize(sim: WindowSim, size: { width: number; height: number }) {
    sim.size = { width: Math.round(size.width), height: Math.round(size.height) };
    await sim.page?.setViewportSize(sim.size).catch(() => {});
  }

  private move(sim: WindowSim, position: { x: number; y: number }) {
    sim.position = { x: Math.round(position.x), y: Math.round(position.y) };
    this.host.emitTo(sim.label, 'window-moved', sim.position);
  }

  private target(args: { label?: unknown }, caller: string): WindowSim {
    const label = typeof args?.label === 'string' ? args.label : caller;
    if (label !== 'convert-panel' && label !== 'float-notify') throw `window ${label} not found`;
    return this.sim(label);
  }

  private monitor() {
    const wa = this.workArea;
    return {
      name: 'Harness-1',
      position: { x: wa.x, y: wa.y },
      size: { width: wa.width, height: wa.height },
      workArea: { position: { x: wa.x, y: wa.y }, size: { width: wa.width, height: wa.height } },
      scaleFactor: this.scale,
    };
  }

  private installHostCommands(): void {
    const host = this.host;
    const s = this.scale;
    const physical = (sim: WindowSim) => ({ width: Math.round(sim.size.width * s), height: Math.round(sim.size.height * s) });

    host.serve((request) => this.forward(request));

    // Windows.
    host.command('window.set_size', async (args, caller) => {
      const sim = this.target(args, caller);
      const width = Number(args.width);
      const height = Number(args.height);
      await this.resize(sim, args.physical ? { width: width / s, height: height / s } : { width, height });
      return null;
    });
    host.command('window.set_position', (args, caller) => {
      const sim = this.target(args, caller);
      const x = Number(args.x);
      const y = Number(args.y);
      this.move(sim, args.physical ? { x, y } : { x: x * s, y: y * s });
      return null;
    });
    host.command('window.outer_size', (args, caller) => physical(this.target(args, caller)));
    host.command('window.inner_size', (args, caller) => physical(this.target(args, caller)));
    host.command('window.outer_position', (args, caller) => ({ ...this.target(args, caller).position }));
    host.command('window.inner_position', (args, caller) => ({ ...this.target(args, caller).position }));
    host.command('window.scale_factor', () => s);
    host.command('window.show', (args, caller) => ((this.target(args, caller).visible = true), null));
    host.command('window.hide', (args, caller) => ((this.target(args, caller).visible = false), null));
    host.command('window.close', (args, caller) => ((this.target(args, caller).visible = false), null));
    host.command('window.minimize', (args, caller) => ((this.target(args, caller).minimized = true), null));
    host.command('window.toggle_maximize', (args, caller) => {
      const sim = this.target(args, caller);
      sim.maximized = !sim.maximized;
      return null;
    });
    host.command('window.is_visible', (args, caller) => this.target(args, caller).visible);
    host.command('window.is_maximized', (args, caller) => this.target(args, caller).maximized);
    host.command('window.is_minimized', (args, caller) => this.target(args, caller).minimized);
    host.command('window.is_focused', (args, caller) => this.target(args, caller).visible);
    host.command('window.current_monitor', () => this.monitor());
    host.command('window.primary_monitor', () => this.monitor());
    host.command('window.available_monitors', () => [this.monitor()]);
    host.command('window.cursor_position', () => ({ x: 0, y: 0 }));
    host.command('window.start_dragging', (args, caller) => {
      const sim = this.target(args, caller);
      if (this.nextDrag) {
        const { dx, dy } = this.nextDrag;
        this.nextDrag = null;
        this.move(sim, { x: sim.position.x + dx, y: sim.position.y + dy });
      }
      return null;
    });

    // The program's own window commands.
    host.command('set_float_notify_expanded', async (args) => {
      const sim = this.sim('float-notify');
      const size = args.expanded === true ? FLOAT_EXPANDED : FLOAT_COLLAPSED;
      await this.resize(sim, size);
      if (args.preservePosition !== true) this.move(sim, this.floatCorner(size));
      return null;
    });
    host.command('restore_float_notify_position', (args) => {
      const sim = this.sim('float-notify');
      const x = Number(args.x);
      const y = Number(args.y);
      if (!Number.isFinite(x) || !Number.isFinite(y)) throw 'invalid args `x` for command `restore_float_notify_position`';
      this.move(sim, this.clampToWorkArea({ x, y }, sim.size));
      return null;
    });
    host.command('open_convert_panel', (args) => {
      this.sim('convert-panel').visible = true;
      if (args.autoParseLink === true) this.host.emitTo('convert-panel', 'auto-parse-link', null);
      return null;
    });
    host.command('hide_convert_panel', () => ((this.sim('convert-panel').visible = false), null));

    // Clipboard, files, folders, updates.
    host.command('get_latest_clipboard', () => this.latestDetection);
    host.command('read_clipboard_text', () => this.clipboardText);
    host.command('get_default_download_dir', () => this.downloadDir);
    host.command('select_download_dir', () => this.folderPickerAnswer);
    host.command('open_path', () => null);
    host.command('reveal_path', () => null);
    host.command('shell.open', () => null);
    host.command('get_pending_update', () => this.pendingUpdate);
    host.command('install_update', () => {
      if (this.installUpdateError !== null) throw this.installUpdateError;
      return null;
    });
    host.command('is_autostart_enabled', () => this.autostart);
    host.command('set_autostart_enabled', (args) => ((this.autostart = args.enabled === true), null));
    host.command('path.resolve_directory', (args) => {
      if (args.directory === 'home') return this.homeDir;
      if (args.directory === 'download') return this.downloadDir;
      return join(this.root, String(args.directory));
    });
    host.command('save_downloaded_file', (args) => {
      let bytes: Uint8Array;
      if (isBytesArg(args.bytes)) bytes = decodeBase64(args.bytes.$bytes);
      else if (Array.isArray(args.bytes)) bytes = Uint8Array.from(args.bytes as number[]);
      else throw 'invalid args `bytes` for command `save_downloaded_file`';
      return this.writeFile(args.fileName, bytes, args.downloadDir);
    });
    // The host fetches the produced file itself (through the scripted service, so a test's file
    // host answers) and writes it under the same rules as save_downloaded_file.
    host.command('download_to_folder', async (args, caller) => {
      const url = args.url;
      if (typeof url !== 'string' || this.realUrl(url) === url) throw `url not allowed on the configured scope: ${String(url)}`;
      checkFileName(args.fileName);
      let answer: ExchangeAnswer;
      try {
        answer = await host.exchange(caller, 'GET', url, [], null);
      } catch (error) {
        throw `http request failed: ${error instanceof Error ? error.message : String(error)}`;
      }
      if (answer.status < 200 || answer.status > 299) throw `下载失败 (HTTP ${answer.status})`;
      return this.writeFile(args.fileName, answer.body, args.downloadDir);
    });
  }

  /** Writes a produced file without overwriting anything: "a.docx", "a (1).docx", … */
  private writeFile(fileName: unknown, bytes: Uint8Array, downloadDir: unknown) {
    checkFileName(fileName);
    const folder = typeof downloadDir === 'string' && downloadDir !== '' ? downloadDir : this.downloadDir;
    mkdirSync(folder, { recursive: true });
    const ext = extname(fileName);
    const base = fileName.slice(0, fileName.length - ext.length);
    let name = fileName;
    for (let n = 1; existsSync(join(folder, name)); n++) name = `${base} (${n})${ext}`;
    writeFileSync(join(folder, name), bytes, { flag: 'wx' });
    this.host.savedDownloads.push({ fileName, downloadDir: typeof downloadDir === 'string' ? downloadDir : null, bytes });
    return { fileName: name, path: join(folder, name) };
  }
}
