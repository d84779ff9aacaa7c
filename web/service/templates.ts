import { createStore, type Store } from '../state/store';
import type { AuthState } from './auth';
import type { ServiceClient } from './client';
import { asRecord, envelopeOf, type Envelope } from './envelope';

/** Raised inside one page (not between windows) when the user's templates changed. */
export const TEMPLATES_UPDATED = 'quorv:templates-updated';

export const TEXT_TEMPLATES_FAILED = '加载模板失败';
export const TEXT_TEMPLATES_RETRY = '加载模板失败，请重试';

export type TemplateId = number | string;

export interface OfficialTemplate {
  id: TemplateId;
  name: string;
  [extra: string]: unknown;
}

export interface UserTemplate {
  id: TemplateId;
  title: string;
  [extra: string]: unknown;
}

export interface TemplateListValue {
  userTemplates: UserTemplate[];
  officialTemplates: OfficialTemplate[];
  loading: boolean;
  error: string | null;
}

export type TemplateSelection =
  | { type: 'default' }
  | { type: 'official'; id: TemplateId }
  | { type: 'user'; id: TemplateId };

export const DEFAULT_TEMPLATE: TemplateSelection = { type: 'default' };

function recordsOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value.filter((item) => typeof item === 'object' && item !== null) as T[]) : [];
}

export function announceTemplatesUpdated(target: EventTarget = window): void {
  target.dispatchEvent(new Event(TEMPLATES_UPDATED));
}

/** What the picker shows for a selection; a template gone from the list shows a generic label. */
export function templateSelectionLabel(selection: TemplateSelection, list: TemplateListValue): string {
  if (selection.type === 'default') return '默认模板';
  if (selection.type === 'user') {
    const found = list.userTemplates.find((template) => template.id === selection.id);
    return typeof found?.title === 'string' ? found.title : '用户模板';
  }
  const found = list.officialTemplates.find((template) => template.id === selection.id);
  return typeof found?.name === 'string' ? found.name : '官方模板';
}

/** The template id a conversion carries: null for the default template. */
export function templateIdOf(selection: TemplateSelection): TemplateId | null {
  return selection.type === 'default' ? null : selection.id;
}

/** The convert panel's list of Word templates; loads on every new sign-in and on "quorv:templates-updated". */
export class TemplateList {
  readonly state: Store<TemplateListValue> = createStore<TemplateListValue>({
    userTemplates: [],
    officialTemplates: [],
    loading: false,
    error: null,
  });
  private lastToken = '';
  /** Loads whose answers have not arrived yet. */
  private pendingLoads = 0;

  constructor(
    private readonly client: ServiceClient,
    private readonly auth: AuthState,
  ) {}

  /** Starts following the sign-in and the page's notification; returns the stop. */
  start(target: EventTarget = window): () => void {
    const onToken = () => {
      const token = this.auth.token;
      // A renewed access token is the same sign-in: its lists are already here.
      if (token !== '' && this.client.renewedToken(this.lastToken) !== token) void this.fetchTemplates();
      this.lastToken = token;
    };
    const unsubscribe = this.auth.state.subscribe(onToken);
    onToken();
    const onUpdated = () => void this.fetchTemplates();
    target.addEventListener(TEMPLATES_UPDATED, onUpdated);
    return () => {
      unsubscribe();
      target.removeEventListener(TEMPLATES_UPDATED, onUpdated);
    };
  }

  async fetchTemplates(): Promise<void> {
    const token = this.auth.token;
    if (token === '') return;
    this.state.update((current) => ({ ...current, loading: true, error: null }));
    this.pendingLoads++;
    let envelope: Envelope | null;
    try {
      const response = await this.client.fetch('/v11/get-word-templates', { method: 'GET' }, token, this.auth.onUnauthorized);
      envelope = envelopeOf(response);
    } catch {
      envelope = null;
    } finally {
      this.pendingLoads--;
    }
    if (!this.auth.isCurrentSession(token)) {
      // Loaded for an earlier sign-in (or before a sign-out): another account's lists must not land.
      if (this.pendingLoads === 0) this.state.update((current) => (current.loading ? { ...current, loading: false } : current));
      return;
    }
    if (envelope === null) {
      this.state.update((current) => ({ ...current, loading: false, error: TEXT_TEMPLATES_RETRY }));
    } else if (envelope.success) {
      const data = asRecord(envelope.data);
      this.state.set({
        userTemplates: recordsOf<UserTemplate>(data.userTemplates),
        officialTemplates: recordsOf<OfficialTemplate>(data.officialTemplates),
        loading: false,
        error: null,
      });
    } else {
      this.state.update((current) => ({ ...current, loading: false, error: envelope.message ?? TEXT_TEMPLATES_FAILED }));
    }
  }

  /** True when the service deleted the template; the list then drops it. */
  async deleteTemplate(id: TemplateId): Promise<boolean> {
    const token = this.auth.token;
    if (token === '') return false;
    try {
      const response = await this.client.fetch(
        '/v11/delete-word-template',
        { method: 'POST', json: { template_id: id } },
        token,
        this.auth.onUnauthorized,
      );
      if (!envelopeOf(response).success) return false;
    } catch {
      return false;
    }
    // Deleted all the same; but the list on show may already be another account's.
    if (!this.auth.isCurrentSession(token)) return true;
    this.state.update((current) => ({
      ...current,
      userTemplates: current.userTemplates.filter((template) => template.id !== id),
    }));
    return true;
  }
}

/**
 * The convert panel's delete: on success the list loads again and a selection of the deleted
 * template falls back to the default.
 */
export async function deleteTemplateFromPanel(
  list: TemplateList,
  id: TemplateId,
  selection: TemplateSelection,
  target: EventTarget = window,
): Promise<{ deleted: boolean; selection: TemplateSelection }> {
  const deleted = await list.deleteTemplate(id);
  if (!deleted) return { deleted, selection };
  announceTemplatesUpdated(target);
  return { deleted, selection: selection.type === 'user' && selection.id === id ? DEFAULT_TEMPLATE : selection };
}
