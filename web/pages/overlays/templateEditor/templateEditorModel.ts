import type { AuthValue } from '../../../service/auth';
import type { TemplateId } from '../../../service/templates';
import { createStore, type Store } from '../../../state/store';
import { serviceMessageType } from '../shared/serviceMessages';

export const TEMPLATE_EDITOR_PATH = '/user/profile/set-word-template-simple';
export const TEXT_CHECKING_SIGN_IN = '正在检查登录状态...';
export const TEXT_SIGN_IN_EXPIRED = '登录状态已失效，请重新登录后再试。';
export const TEXT_LOADING_EDIT = '模板加载中...';
export const TEXT_LOADING_NEW = '新建模板加载中...';

const SAVED_TYPES = new Set(['template_saved', 'template_saved_and_use']);

/** The template the editor was opened with: a number or a non-empty text; anything else means a new one. */
export function templateIdOf(data: unknown): TemplateId | null {
  if (typeof data === 'number' && Number.isFinite(data)) return data;
  if (typeof data === 'string' && data.trim() !== '') return data;
  return null;
}

export function editorTitle(templateId: TemplateId | null): string {
  return templateId === null ? '新建模板' : '编辑模板';
}

/** The editor page's address, opened as the signed-in user through a one-time login token. */
export function templateEditorUrl(serviceOrigin: string, loginToken: string, templateId: TemplateId | null): string {
  const query = new URLSearchParams({ login_token: loginToken, source: 'desktop' });
  if (templateId !== null) query.set('id', String(templateId));
  return `${serviceOrigin}${TEMPLATE_EDITOR_PATH}?${query}`;
}

export type EditorPhase =
  | { phase: 'checking' } // the sign-in is being verified
  | { phase: 'opening' } // asking the service for a one-time login token
  | { phase: 'expired' } // no token came back
  | { phase: 'frame'; url: string; loaded: boolean };

/** The status line under the header, or null when the frame has loaded. */
export function editorStatusText(view: EditorPhase, templateId: TemplateId | null): string | null {
  switch (view.phase) {
    case 'checking':
      return TEXT_CHECKING_SIGN_IN;
    case 'expired':
      return TEXT_SIGN_IN_EXPIRED;
    case 'opening':
      return templateId === null ? TEXT_LOADING_NEW : TEXT_LOADING_EDIT;
    case 'frame':
      return view.loaded ? null : templateId === null ? TEXT_LOADING_NEW : TEXT_LOADING_EDIT;
  }
}

export interface TemplateEditorDeps {
  serviceOrigin: string;
  templateId: TemplateId | null;
  auth: Store<AuthValue>;
  getLoginToken: () => Promise<string | null>;
  /** Replaces this overlay by the sign-in panel. */
  openLogin: () => void;
  announceTemplatesUpdated: () => void;
  close: () => void;
}

/** Only these parts of the sign-in decide what the editor shows; a fetched user record does not. */
const signInKey = ({ isChecking, isLoggedIn, token }: AuthValue) => `${isChecking}|${isLoggedIn}|${token}`;

/**
 * One opening of the template editor: follows the sign-in, fetches a one-time login token for the
 * service's editor page, and closes when the page reports a saved template.
 */
export class TemplateEditorModel {
  readonly state: Store<EditorPhase> = createStore<EditorPhase>({ phase: 'checking' });
  private run = 0;
  private lastKey: string | null = null;
  private unsubscribe: (() => void) | null = null;
  private disposed = false;

  constructor(private readonly deps: TemplateEditorDeps) {}

  start(): void {
    this.unsubscribe = this.deps.auth.subscribe((value) => this.follow(value));
    this.follow(this.deps.auth.get());
  }

  dispose(): void {
    this.disposed = true;
    this.run += 1;
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  frameLoaded(): void {
    const view = this.state.get();
    if (view.phase === 'frame' && !view.loaded) this.state.set({ ...view, loaded: true });
  }

  receive(origin: string, data: unknown): void {
    if (this.disposed) return;
    const type = serviceMessageType(origin, this.deps.serviceOrigin, data);
    if (type === null || !SAVED_TYPES.has(type)) return;
    this.disposed = true;
    this.deps.announceTemplatesUpdated();
    this.deps.close();
  }

  private follow(value: AuthValue): void {
    if (this.disposed) return;
    const key = signInKey(value);
    if (key === this.lastKey) return;
    this.lastKey = key;
    void this.open(value);
  }

  private async open(value: AuthValue): Promise<void> {
    const run = ++this.run;
    if (value.isChecking) {
      this.state.set({ phase: 'checking' });
      return;
    }
    if (!value.isLoggedIn) {
      this.dispose();
      this.deps.openLogin();
      return;
    }
    this.state.set({ phase: 'opening' });
    const loginToken = await this.deps.getLoginToken();
    // A newer sign-in state (or the panel closing) has taken over meanwhile.
    if (run !== this.run) return;
    this.state.set(
      loginToken === null
        ? { phase: 'expired' }
        : { phase: 'frame', url: templateEditorUrl(this.deps.serviceOrigin, loginToken, this.deps.templateId), loaded: false },
    );
  }
}
