import { Bridge, type BridgeTransport, type EventHandler, type Unlisten } from './bridge';
import { ProgramCommands } from './commands';
import { listenTyped, type HostEventMap, type HostEventName } from './events';
import { httpFetch, type HttpRequest, type HttpResponse } from './http';
import { PathOps } from './pathOps';
import { StoreFiles, type StoreFile } from './store';
import { windowTransport } from './transport';
import { WindowControl } from './windowControl';

export { Bridge, type BridgeTransport, type EventHandler, type Unlisten } from './bridge';
export { HostError, errorText } from './errors';
export { HttpResponse, type HttpRequest, type HeaderList } from './http';
export type { StoreFile } from './store';
export type {
  AppSettings,
  ClipboardDetection,
  DetectionKind,
  SavedFile,
  ShortcutBinding,
  ShortcutResult,
} from './commands';
export { windowLabel } from './transport';
export { readHostEvent, type HostEventMap, type HostEventName } from './events';

/**
 * Everything a page may ask of the host, behind one object. The rest of the web interface only
 * sees this; a test hands in a Host built on a fake transport.
 */
export class Host {
  readonly bridge: Bridge;
  readonly commands: ProgramCommands;
  readonly window: WindowControl;
  readonly path: PathOps;
  private readonly stores: StoreFiles;

  constructor(transport: BridgeTransport | null) {
    this.bridge = new Bridge(transport);
    this.commands = new ProgramCommands(this.bridge);
    this.window = new WindowControl(this.bridge);
    this.path = new PathOps(this.bridge);
    this.stores = new StoreFiles(this.bridge);
  }

  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
    return this.bridge.invoke<T>(cmd, args);
  }

  listen(event: string, handler: EventHandler): Unlisten {
    return this.bridge.listen(event, handler);
  }

  /** A named event of the typed map, its payload checked before the handler sees it. */
  on<K extends HostEventName>(event: K, handler: (payload: HostEventMap[K]) => void): Unlisten {
    return listenTyped((name, raw) => this.bridge.listen(name, raw), event, handler);
  }

  emit(event: string, payload: unknown = null): Promise<void> {
    return this.bridge.emit(event, payload);
  }

  store(path: string): StoreFile {
    return this.stores.open(path);
  }

  fetch(request: HttpRequest): Promise<HttpResponse> {
    return httpFetch(this.bridge, request);
  }

  /** Another window's controls, by label. */
  windowByLabel(label: string): WindowControl {
    return new WindowControl(this.bridge, label);
  }

  /** Opens an address (web, mail, telephone) with the system's handler. */
  openExternal(url: string): Promise<void> {
    return this.bridge.invoke<void>('shell.open', { path: url });
  }

  appVersion(): Promise<string> {
    return this.bridge.invoke<string>('app.version');
  }
}

let pageHost: Host | null = null;

/** The host of the window this page runs in (created on first use). */
export function currentHost(): Host {
  pageHost ??= new Host(typeof window === 'undefined' ? null : windowTransport(window));
  return pageHost;
}
