import type { SavedFile } from '../host';
import { createStore, type Store } from '../state/store';
import type { AuthState } from './auth';
import type { ServiceClient } from './client';
import { formatInfo, type FormatKey } from './config';
import { downloadAndSave } from './download';
import { asRecord, envelopeOf, nonEmptyString } from './envelope';

export const TEXT_DOWNLOAD_FAILED = '文件已生成，但下载失败';
export const TEXT_CONVERT_FAILED = '转换失败，请重试';
export const TEXT_NETWORK_FAILED = '网络请求失败，请检查网络后重试';

/** How long "success" shows before the state returns to "idle" (the saved file stays). */
export const RETURN_TO_IDLE_MS = 1500;
const QUOTA_USED_UP = 4003;

export type TemplateId = number | string;

export interface ConvertRequest {
  answer: string;
  format: FormatKey;
  channel?: string;
  templateId?: TemplateId | null;
  /** A folder, null for the host's default, or left out to use the settings' folder. */
  downloadDir?: string | null;
}

export interface DownloadIssue {
  url: string;
  format: FormatKey;
}

export interface ConvertValue {
  status: 'idle' | 'loading' | 'success' | 'error';
  error: string | null;
  insufficientQuota: boolean;
  result: SavedFile | null;
  downloadIssue: DownloadIssue | null;
}

export const INITIAL_CONVERT: ConvertValue = {
  status: 'idle',
  error: null,
  insufficientQuota: false,
  result: null,
  downloadIssue: null,
};

type ConvertReply = { kind: 'file'; url: string } | { kind: 'quota' } | { kind: 'refused'; message: string | null };

/** One window's conversion: Markdown to the service, the produced file to the host. */
export class ConvertState {
  readonly state: Store<ConvertValue> = createStore(INITIAL_CONVERT);
  private returnTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly client: ServiceClient,
    private readonly auth: AuthState,
  ) {}

  private cancelReturn(): void {
    if (this.returnTimer !== null) clearTimeout(this.returnTimer);
    this.returnTimer = null;
  }

  private succeed(result: SavedFile): void {
    this.state.set({ status: 'success', error: null, insufficientQuota: false, result, downloadIssue: null });
    this.cancelReturn();
    this.returnTimer = setTimeout(() => {
      this.returnTimer = null;
      this.state.update((current) => ({ ...current, status: 'idle' }));
    }, RETURN_TO_IDLE_MS);
  }

  private fail(error: string | null, insufficientQuota = false, downloadIssue: DownloadIssue | null = null): void {
    this.state.set({ status: 'error', error, insufficientQuota, result: null, downloadIssue });
  }

  private async requestConversion(request: ConvertRequest): Promise<ConvertReply> {
    const body: Record<string, unknown> = { answer: request.answer, channel: request.channel ?? 'desktop' };
    if (request.templateId !== null && request.templateId !== undefined) body.templateId = request.templateId;
    const response = await this.client.fetch(
      formatInfo(request.format).path,
      { method: 'POST', json: body },
      this.auth.token,
      this.auth.onUnauthorized,
    );
    const envelope = envelopeOf(response);
    const url = nonEmptyString(asRecord(envelope.data).url);
    if (envelope.success && url !== null) return { kind: 'file', url };
    if (envelope.code === QUOTA_USED_UP) return { kind: 'quota' };
    return { kind: 'refused', message: envelope.message };
  }

  async convert(request: ConvertRequest): Promise<void> {
    if (this.auth.token === '') return;
    const { format } = request;
    this.cancelReturn();
    this.state.set({ ...INITIAL_CONVERT, status: 'loading' });
    this.client.trackEvent('desktop_convert', { format });

    let reply: ConvertReply;
    try {
      reply = await this.requestConversion(request);
    } catch {
      this.fail(TEXT_NETWORK_FAILED);
      this.client.trackEvent('desktop_convert_fail', { format, reason: 'network' });
      return;
    }
    if (reply.kind === 'quota') {
      this.fail(null, true);
      this.client.trackEvent('desktop_convert_fail', { format, reason: 'quota' });
      return;
    }
    if (reply.kind === 'refused') {
      this.fail(reply.message ?? TEXT_CONVERT_FAILED);
      this.client.trackEvent('desktop_convert_fail', { format, reason: 'server' });
      return;
    }
    try {
      const saved = await downloadAndSave(this.client.host, reply.url, format, request.downloadDir);
      this.succeed(saved);
      this.client.trackEvent('desktop_convert_success', { format });
    } catch {
      this.fail(TEXT_DOWNLOAD_FAILED, false, { url: reply.url, format });
      this.client.trackEvent('desktop_convert_fail', { format, reason: 'download' });
    }
  }

  /** Downloads the produced file of a failed download again, into the settings' folder. */
  async retryDownload(): Promise<void> {
    const issue = this.state.get().downloadIssue;
    if (!issue) return;
    this.cancelReturn();
    this.state.update((current) => ({ ...current, status: 'loading', error: TEXT_DOWNLOAD_FAILED, result: null }));
    try {
      this.succeed(await downloadAndSave(this.client.host, issue.url, issue.format));
    } catch {
      this.fail(TEXT_DOWNLOAD_FAILED, false, issue);
    }
  }

  reset(): void {
    this.cancelReturn();
    this.state.set(INITIAL_CONVERT);
  }

  clearResult(): void {
    this.state.update((current) => ({ ...current, result: null }));
  }

  /** The owner (the screen) goes away: no timer may fire afterwards. */
  dispose(): void {
    this.cancelReturn();
  }
}
