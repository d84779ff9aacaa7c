import type { SavedFile } from '../host';
import { createStore, type Store } from '../state/store';
import type { AuthState } from './auth';
import type { ServiceClient } from './client';
import { formatInfo, type FormatKey } from './config';
import { downloadAndSave } from './download';
import { asRecord, envelopeOf, nonEmptyString } from './envelope';
import { isTimeLimitError } from './serviceFetch';

export const TEXT_DOWNLOAD_FAILED = '文件已生成，但下载失败';
export const TEXT_CONVERT_FAILED = '转换失败，请重试';
export const TEXT_NETWORK_FAILED = '网络请求失败，请检查网络后重试';

/**
 * How long a conversion may wait for the service: a place in its queue and its converters' own
 * limit of a minute, with room to spare.
 */
export const CONVERT_LIMIT_MS = 180_000;
export const TEXT_CONVERT_TIME_LIMIT = '转换超过 3 分钟仍未完成，已停止等待。内容较长时请分段转换，或稍后重试';

/** The largest conversion request the service takes, and what it answers for a larger one. */
export const MAX_REQUEST_BYTES = 2 * 1024 * 1024;
export const TEXT_ANSWER_TOO_LONG = '内容过长（最多 2 MB），请分段转换';
/** Room for the request's other members (channel, template) beside the answer. */
const REQUEST_OVERHEAD_BYTES = 256;

let lastMeasured: { answer: string; tooLong: boolean } | null = null;

/**
 * Whether the service would refuse to convert `answer` for its size: the request's bytes, the
 * answer written as a JSON string, above the service's limit. Screens ask before offering a
 * conversion; the last answer's verdict is remembered, as they ask on every change.
 */
export function answerTooLong(answer: string): boolean {
  // Every character takes at most 6 bytes in JSON (an escape), most far fewer.
  if (answer.length * 6 + REQUEST_OVERHEAD_BYTES <= MAX_REQUEST_BYTES) return false;
  if (lastMeasured?.answer === answer) return lastMeasured.tooLong;
  const tooLong = new TextEncoder().encode(JSON.stringify(answer)).length + REQUEST_OVERHEAD_BYTES > MAX_REQUEST_BYTES;
  lastMeasured = { answer, tooLong };
  return tooLong;
}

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
  /** When the running conversion began (ms since the epoch), for the elapsed time shown beside it. */
  startedAt?: number;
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
  /** Counts conversions and downloads begun; an answer for an older one changes nothing. */
  private attempt = 0;
  private running: AbortController | null = null;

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

  /** Drops the running conversion or download: the service is left, and its answer is ignored. */
  private abandon(): void {
    this.attempt++;
    this.running?.abort();
    this.running = null;
  }

  /** Starts a new attempt; the answer is the test that tells whether it is still the current one. */
  private begin(): { signal: AbortSignal; current: () => boolean } {
    this.abandon();
    const attempt = this.attempt;
    const controller = new AbortController();
    this.running = controller;
    return { signal: controller.signal, current: () => attempt === this.attempt };
  }

  private async requestConversion(request: ConvertRequest, signal: AbortSignal): Promise<ConvertReply> {
    const body: Record<string, unknown> = { answer: request.answer, channel: request.channel ?? 'desktop' };
    if (request.templateId !== null && request.templateId !== undefined) body.templateId = request.templateId;
    const response = await this.client.fetch(
      formatInfo(request.format).path,
      { method: 'POST', json: body, timeoutMs: CONVERT_LIMIT_MS, signal },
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
    if (answerTooLong(request.answer)) {
      // Said before anything is sent: the service would refuse it after the whole upload.
      this.abandon();
      this.cancelReturn();
      this.fail(TEXT_ANSWER_TOO_LONG);
      return;
    }
    const { format } = request;
    this.cancelReturn();
    const { signal, current } = this.begin();
    this.state.set({ ...INITIAL_CONVERT, status: 'loading', startedAt: Date.now() });
    this.client.trackEvent('desktop_convert', { format });

    let reply: ConvertReply;
    try {
      reply = await this.requestConversion(request, signal);
    } catch (error) {
      if (!current()) return;
      const timedOut = isTimeLimitError(error);
      this.fail(timedOut ? TEXT_CONVERT_TIME_LIMIT : TEXT_NETWORK_FAILED);
      this.client.trackEvent('desktop_convert_fail', { format, reason: timedOut ? 'timeout' : 'network' });
      return;
    }
    if (!current()) return;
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
      if (!current()) return;
      this.succeed(saved);
      this.client.trackEvent('desktop_convert_success', { format });
    } catch {
      if (!current()) return;
      this.fail(TEXT_DOWNLOAD_FAILED, false, { url: reply.url, format });
      this.client.trackEvent('desktop_convert_fail', { format, reason: 'download' });
    }
  }

  /** Downloads the produced file of a failed download again, into the settings' folder. */
  async retryDownload(): Promise<void> {
    const issue = this.state.get().downloadIssue;
    if (!issue) return;
    this.cancelReturn();
    const { current } = this.begin();
    this.state.update((value) => ({
      ...value,
      status: 'loading',
      error: TEXT_DOWNLOAD_FAILED,
      result: null,
      startedAt: Date.now(),
    }));
    try {
      const saved = await downloadAndSave(this.client.host, issue.url, issue.format);
      if (current()) this.succeed(saved);
    } catch {
      if (current()) this.fail(TEXT_DOWNLOAD_FAILED, false, issue);
    }
  }

  /** Back to the start; a conversion under way is abandoned and its answer changes nothing. */
  reset(): void {
    this.abandon();
    this.cancelReturn();
    this.state.set(INITIAL_CONVERT);
  }

  /** The user stops a conversion under way: the service is left (it stops the work) and nothing lands. */
  cancel(): void {
    if (this.state.get().status !== 'loading') return;
    this.reset();
  }

  clearResult(): void {
    this.state.update((current) => ({ ...current, result: null }));
  }

  /** The owner (the screen) goes away: no timer may fire afterwards. */
  dispose(): void {
    this.cancelReturn();
  }
}
