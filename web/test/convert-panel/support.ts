import type { PageServices } from '../../index/pageServices';
import { AuthState } from '../../service/auth';
import { ServiceClient } from '../../service/client';
import { ConvertState } from '../../service/convert';
import { TemplateList } from '../../service/templates';
import { DetectionState } from '../../state/detection';
import { SettingsState } from '../../state/settings';
import { ConvertPanelModel } from '../../pages/convert-panel/ConvertPanelModel';
import { FakeHost, flush, jsonAnswer, type FakeAnswer, type FakeRequest } from '../support/fakeHost';
import { ORIGIN, WINDOWS_UA } from '../support/page';

export const FILE_URL = 'https://files.test/out/%E5%91%A8%E6%8A%A5.docx';
export const DEEPSEEK_LINK = 'https://chat.deepseek.com/share/abc123';

/** A conversation with a question, a chain of thought and an answer. */
export const SEGMENTS = [
  { type: 'user', content: '怎么写周报？' },
  { type: 'cot', content: '先想结构' },
  { type: 'assistant', content: '## 周报\n\n- 本周完成' },
];

export type Route = (request: FakeRequest) => FakeAnswer | Promise<FakeAnswer>;

/** The reference answers of the service; a test replaces single paths. */
export function defaultRoutes(): Record<string, Route> {
  return {
    '/v11/log': () => jsonAnswer({ success: true }),
    '/v11/get-user-info': () => jsonAnswer({ success: true, data: { id: 7, username: '小林', phone: '138' } }),
    '/v11/get-word-templates': () =>
      jsonAnswer({
        success: true,
        data: { userTemplates: [{ id: 11, title: '周报模板' }], officialTemplates: [{ id: 'o1', name: '公文' }] },
      }),
    '/v11/delete-word-template': () => jsonAnswer({ success: true }),
    '/v11/extract-url': () => jsonAnswer({ success: true, data: { markdown: '# 全部', platform: 'deepseek', segments: SEGMENTS } }),
    '/v11/convert-to-word': () => jsonAnswer({ success: true, data: { url: FILE_URL } }),
    '/v11/convert-to-pdf': () => jsonAnswer({ success: true, data: { url: 'https://files.test/out/a.pdf' } }),
    '/v11/convert-to-md': () => jsonAnswer({ success: true, data: { url: 'https://files.test/out/a.md' } }),
    '/out/%E5%91%A8%E6%8A%A5.docx': () => ({ body: new Uint8Array([80, 75, 3, 4]) }),
    '/out/a.pdf': () => ({ body: new Uint8Array([37, 80, 68, 70]) }),
    '/out/a.md': () => ({ body: '# md' }),
  };
}

export interface PanelFixtureOptions {
  signedIn?: boolean;
  pendingUpdate?: string | null;
  latest?: { content: string; kind: string } | null;
  settings?: Record<string, unknown>;
}

/** The convert panel's model over a fake host, with its page states as the page creates them. */
export function panelFixture(options: PanelFixtureOptions = {}) {
  const fake = new FakeHost();
  const routes = defaultRoutes();
  fake.serve((request) => {
    const route = routes[request.path];
    if (!route) throw new Error(`no route for ${request.path}`);
    return route(request);
  });
  fake.command('get_latest_clipboard', () => options.latest ?? null);
  fake.command('get_pending_update', () => options.pendingUpdate ?? null);
  fake.command('install_update', () => new Promise(() => undefined));
  fake.command('select_download_dir', () => null);
  fake.command('open_path', () => null);
  fake.command('reveal_path', () => null);
  fake.command('hide_convert_panel', () => null);
  fake.command('read_clipboard_text', () => null);
  fake.command('shell.open', () => null);
  fake.command('path.resolve_directory', (args) => (args.directory === 'home' ? 'C:\\Users\\u' : 'C:\\Temp'));
  if (options.signedIn !== false) fake.seedStore('auth.json', { token: 'tok-1', refresh_token: 'ref-1' });
  if (options.settings) fake.seedStore('settings.json', options.settings);

  const host = fake.window('convert-panel');
  const client = new ServiceClient(host, { origin: ORIGIN, userAgent: WINDOWS_UA });
  const auth = new AuthState(client);
  const services: PageServices = {
    route: 'convert-panel',
    host,
    client,
    auth,
    settings: new SettingsState(host),
    detection: new DetectionState({ host, platforms: client.platforms }),
    convert: new ConvertState(client, auth),
    templates: new TemplateList(client, auth),
  };
  const overlays: [string, unknown][] = [];
  const notices = new EventTarget();
  const copies: Element[] = [];
  let copyFails = false;
  const model = new ConvertPanelModel({
    ...services,
    templates: services.templates!,
    openOverlay: (key, data) => overlays.push([key, data ?? null]),
    noticeTarget: notices,
    copyPreview: async (element) => {
      copies.push(element);
      if (copyFails) throw new Error('复制失败');
    },
  });

  /** Starts the page the way the program does, then the panel. */
  async function start(): Promise<void> {
    void services.settings.start();
    void services.detection.start();
    void services.auth.start();
    services.templates!.start(notices);
    model.start();
    await flush(30);
  }

  return {
    fake,
    routes,
    services,
    model,
    overlays,
    notices,
    copies,
    start,
    failCopies(fails: boolean) {
      copyFails = fails;
    },
    view: () => model.view.get(),
    /** A detection arriving from the host's clipboard watcher. */
    async detect(content: string, kind: 'link' | 'markdown'): Promise<void> {
      fake.emitHostEvent('clipboard-detected', { content, kind });
      await flush(30);
    },
  };
}

export type PanelFixture = ReturnType<typeof panelFixture>;

export { flush };
