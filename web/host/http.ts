import type { Bridge } from './bridge';
import { decodeBase64, isBytesArg, toBytesArg } from './bytes';
import { HostError } from './errors';

export type HeaderList = [string, string][];

export interface HttpRequest {
  method: string;
  url: string;
  headers?: HeaderList;
  /** Text goes as it is; bytes travel in the bridge's compact form. */
  body?: string | Uint8Array | null;
  timeoutMs?: number;
  /** Aborting cancels the request on the host ("http.fetch_cancel"). */
  signal?: AbortSignal;
}

const utf8 = new TextDecoder('utf-8');

/** The answer of a request made through the host; the whole body is already here. */
export class HttpResponse {
  constructor(
    readonly status: number,
    readonly statusText: string,
    readonly url: string,
    readonly headers: HeaderList,
    readonly body: Uint8Array,
  ) {}

  /** A status from 200 to 299. */
  get ok(): boolean {
    return this.status >= 200 && this.status <= 299;
  }

  header(name: string): string | null {
    const lower = name.toLowerCase();
    const found = this.headers.find(([key]) => key.toLowerCase() === lower);
    return found ? found[1] : null;
  }

  text(): string {
    return utf8.decode(this.body);
  }

  /** Parses the body as JSON; throws a SyntaxError when it is not JSON. */
  json(): unknown {
    return JSON.parse(this.text());
  }
}

let nextRequestId = 1;

function parseHeaders(value: unknown): HeaderList {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (pair): pair is [string, string] =>
      Array.isArray(pair) && typeof pair[0] === 'string' && typeof pair[1] === 'string',
  );
}

function toResponse(value: unknown): HttpResponse {
  if (typeof value !== 'object' || value === null) throw new HostError('malformed http.fetch answer');
  const record = value as Record<string, unknown>;
  if (typeof record.status !== 'number') throw new HostError('malformed http.fetch answer: status');
  let body: Uint8Array;
  if (isBytesArg(record.body)) {
    try {
      body = decodeBase64(record.body.$bytes);
    } catch {
      throw new HostError('malformed http.fetch answer: body');
    }
  } else if (Array.isArray(record.body)) {
    body = Uint8Array.from(record.body as number[]);
  } else if (record.body === null || record.body === undefined) {
    body = new Uint8Array(0);
  } else {
    throw new HostError('malformed http.fetch answer: body');
  }
  return new HttpResponse(
    record.status,
    typeof record.statusText === 'string' ? record.statusText : '',
    typeof record.url === 'string' ? record.url : '',
    parseHeaders(record.headers),
    body,
  );
}

/**
 * Sends one request through the host's HTTP facility (which only reaches the permitted addresses).
 * Fails only when no answer arrives: a refused address, a network failure, a cancel.
 */
export async function httpFetch(bridge: Bridge, request: HttpRequest): Promise<HttpResponse> {
  const requestId = nextRequestId++;
  const { signal } = request;
  if (signal?.aborted) throw new HostError('request cancelled');
  let body: string | { $bytes: string } | null = null;
  if (typeof request.body === 'string') body = request.body;
  else if (request.body instanceof Uint8Array) body = toBytesArg(request.body);
  const args: Record<string, unknown> = {
    requestId,
    method: request.method,
    url: request.url,
    headers: request.headers ?? [],
    body,
  };
  if (request.timeoutMs !== undefined) args.timeoutMs = request.timeoutMs;
  const onAbort = () => {
    bridge.invoke('http.fetch_cancel', { requestId }).catch(() => undefined);
  };
  signal?.addEventListener('abort', onAbort, { once: true });
  try {
    return toResponse(await bridge.invoke<unknown>('http.fetch', args));
  } finally {
    signal?.removeEventListener('abort', onAbort);
  }
}
