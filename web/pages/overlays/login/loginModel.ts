import { createStore, type Store } from '../../../state/store';
import { recordOf, serviceMessageType } from '../shared/serviceMessages';

export const LOGIN_PAGE_PATH = '/user/index/login-panel-simple';
export const LOGIN_FRAME_TITLE = 'Quorvix登录';
export const TEXT_LOGIN_LOADING = '登录页加载中...';

export const FRAME_HEIGHT_INITIAL = 420;
export const FRAME_HEIGHT_MIN = 420;
export const FRAME_HEIGHT_MAX = 560;

const SUCCESS_TYPES = new Set(['login_success', 'login-success', 'quorv-login-success']);
const CLOSE_TYPES = new Set(['login_close', 'login-modal-closed']);

export type LoginMessage =
  | { kind: 'height'; height: number }
  | { kind: 'success'; accessToken: string | null; refreshToken: string }
  | { kind: 'close' };

/** The sign-in page's address: embedded, for the desktop, with this installation's device id. */
export function loginPageUrl(serviceOrigin: string, deviceId: string): string {
  const query = new URLSearchParams({ embed: '1', source: 'desktop', device_id: deviceId });
  return `${serviceOrigin}${LOGIN_PAGE_PATH}?${query}`;
}

const nonEmpty = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

/** A height as the page sent it, as a number; NaN for anything that is not one. */
function heightOf(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return Number.NaN;
}

/** What a message of the sign-in page means; null for foreign origins and unknown types. */
export function readLoginMessage(origin: string, serviceOrigin: string, data: unknown): LoginMessage | null {
  const type = serviceMessageType(origin, serviceOrigin, data);
  if (type === null) return null;
  const message = recordOf(data);
  if (type === 'login_content_height') return { kind: 'height', height: heightOf(message.height) };
  if (CLOSE_TYPES.has(type)) return { kind: 'close' };
  if (!SUCCESS_TYPES.has(type)) return null;
  // The pair sits in `data` when the page sends one, else on the message itself.
  const fields = typeof message.data === 'object' && message.data !== null && !Array.isArray(message.data) ? recordOf(message.data) : message;
  return {
    kind: 'success',
    accessToken: nonEmpty(fields.access_token) ?? nonEmpty(fields.token),
    refreshToken: typeof fields.refresh_token === 'string' ? fields.refresh_token : '',
  };
}

/** The frame's next height: a positive height clamped to 420…560; anything else keeps the current one. */
export function nextFrameHeight(current: number, reported: number): number {
  if (!(reported > 0)) return current;
  return Math.min(FRAME_HEIGHT_MAX, Math.max(FRAME_HEIGHT_MIN, reported));
}

export interface LoginPanelView {
  /** The frame's address; null until the device id is known. */
  url: string | null;
  frameHeight: number;
}

export interface LoginPanelDeps {
  serviceOrigin: string;
  getDeviceId: () => Promise<string>;
  handleLoginSuccess: (accessToken: string, refreshToken: string) => Promise<void>;
  close: () => void;
}

/** One opening of the sign-in panel: the address, the frame's height and the page's messages. */
export class LoginPanelModel {
  readonly state: Store<LoginPanelView> = createStore<LoginPanelView>({ url: null, frameHeight: FRAME_HEIGHT_INITIAL });
  private disposed = false;
  private signingIn = false;

  constructor(private readonly deps: LoginPanelDeps) {}

  async start(): Promise<void> {
    const deviceId = await this.deps.getDeviceId();
    if (!this.disposed) this.state.update((view) => ({ ...view, url: loginPageUrl(this.deps.serviceOrigin, deviceId) }));
  }

  async receive(origin: string, data: unknown): Promise<void> {
    if (this.disposed) return;
    const message = readLoginMessage(origin, this.deps.serviceOrigin, data);
    if (message === null) return;
    if (message.kind === 'height') {
      this.state.update((view) => ({ ...view, frameHeight: nextFrameHeight(view.frameHeight, message.height) }));
    } else if (message.kind === 'close') {
      this.finish();
    } else if (message.accessToken !== null && !this.signingIn) {
      // A page that repeats its success message must not sign in twice.
      this.signingIn = true;
      try {
        await this.deps.handleLoginSuccess(message.accessToken, message.refreshToken);
      } finally {
        this.signingIn = false;
      }
      this.finish();
    }
  }

  /** The panel went away (closed, or replaced by another overlay): nothing it started may act any more. */
  dispose(): void {
    this.disposed = true;
  }

  private finish(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.deps.close();
  }
}
