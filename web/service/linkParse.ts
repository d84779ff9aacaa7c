import { createStore, type Store } from '../state/store';
import type { ServiceClient } from './client';
import { asRecord, envelopeOf } from './envelope';
import { normalizeSegments, type Segment } from './conversation';
import type { OnUnauthorized } from './serviceFetch';

export const TEXT_PARSE_FAILED = '解析失败，请稍后重试';

export interface ParsedResult {
  markdown: string;
  platform: string;
  segments?: unknown;
  [extra: string]: unknown;
}

export type ExtractOutcome = { ok: true; result: ParsedResult } | { ok: false; message: string };

/**
 * Asks the service for the conversation behind a share link. Not ok for a refusal or an error
 * status; throws when no answer arrives or the body is not JSON.
 */
export async function extractUrl(
  client: ServiceClient,
  link: string,
  token: string,
  onUnauthorized: OnUnauthorized,
): Promise<ExtractOutcome> {
  const response = await client.fetch('/v11/extract-url', { method: 'POST', json: { url: link } }, token, onUnauthorized);
  if (!response.ok) return { ok: false, message: TEXT_PARSE_FAILED };
  const envelope = envelopeOf(response);
  const data = asRecord(envelope.data);
  if (envelope.success && typeof data.markdown === 'string' && data.markdown !== '' && typeof data.platform === 'string') {
    return { ok: true, result: data as ParsedResult };
  }
  return { ok: false, message: envelope.message ?? TEXT_PARSE_FAILED };
}

export interface LinkParseValue {
  status: 'idle' | 'loading' | 'success' | 'error';
  markdown: string;
  platform: string;
  segments: Segment[];
  error: string | null;
}

export const IDLE_PARSE: LinkParseValue = { status: 'idle', markdown: '', platform: '', segments: [], error: null };

export interface LinkParseArgs {
  link: string;
  isLink: boolean;
  token: string;
  onUnauthorized: OnUnauthorized;
  active?: boolean;
}

/**
 * The parse of the link a screen shows. Every change of its arguments abandons the running parse:
 * a late answer of an abandoned parse changes nothing and reports nothing.
 */
export class LinkParseState {
  readonly state: Store<LinkParseValue> = createStore(IDLE_PARSE);
  private generation = 0;
  private last: Omit<Required<LinkParseArgs>, 'onUnauthorized'> | null = null;
  private onUnauthorized: OnUnauthorized = () => undefined;

  constructor(private readonly client: ServiceClient) {}

  /** Hands in the screen's current arguments; a parse starts only when one of them changed. */
  update(args: LinkParseArgs): void {
    const next = { link: args.link, isLink: args.isLink, token: args.token, active: args.active ?? true };
    this.onUnauthorized = args.onUnauthorized;
    const last = this.last;
    if (
      last &&
      last.link === next.link &&
      last.isLink === next.isLink &&
      // A renewed access token is the same sign-in: the running parse goes on.
      this.client.renewedToken(last.token) === next.token &&
      last.active === next.active
    ) {
      this.last = next;
      return;
    }
    this.last = next;
    const generation = ++this.generation;
    if (!next.isLink || next.link === '' || !next.active) {
      this.state.set(IDLE_PARSE);
      return;
    }
    // A new parse drops everything of the previous result, so no screen can mix the two.
    this.state.set({ ...IDLE_PARSE, status: 'loading' });
    void this.parse(generation, next.link, next.token);
  }

  /** Abandons the running parse for good (the screen goes away). */
  dispose(): void {
    this.generation++;
    this.last = null;
  }

  private async parse(generation: number, link: string, token: string): Promise<void> {
    let outcome: ExtractOutcome;
    try {
      outcome = await extractUrl(this.client, link, token, () => this.onUnauthorized());
    } catch {
      if (generation !== this.generation) return;
      this.state.update((current) => ({ ...current, status: 'error', error: TEXT_PARSE_FAILED }));
      return;
    }
    if (generation !== this.generation) return;
    if (outcome.ok) {
      const { result } = outcome;
      this.state.set({
        status: 'success',
        markdown: result.markdown,
        platform: result.platform,
        segments: normalizeSegments(result.segments),
        error: null,
      });
      this.client.trackEvent('desktop_parse_link', { ok: true, platform: result.platform });
    } else {
      this.state.update((current) => ({ ...current, status: 'error', error: outcome.message }));
      this.client.trackEvent('desktop_parse_link', { ok: false });
    }
  }
}
