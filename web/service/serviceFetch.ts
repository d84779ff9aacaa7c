import type { HeaderList, Host, HttpResponse, StoreFile } from '../host';
import { asRecord, NotJsonError } from './envelope';
import type { EncodedForm } from './multipart';

export type OnUnauthorized = () => void | Promise<void>;

export interface ServiceRequest {
  method: 'GET' | 'POST';
  /** A value sent as JSON text. */
  json?: unknown;
  /** A finished multipart form; its own content type (with boundary) replaces the JSON one. */
  form?: EncodedForm;
  headers?: HeaderList;
  /** How long the whole call (a renewal included) may take; SERVICE_CALL_LIMIT_MS when left out. */
  timeoutMs?: number;
  /** Aborting abandons the call: the host drops the request and the call fails. */
  signal?: AbortSignal;
}

/** The time limit of a call that names none: answers that are looked up, not produced. */
export const SERVICE_CALL_LIMIT_MS = 20_000;

/** The call reached its time limit (the host's own words for it). */
export function isTimeLimitError(error: unknown): boolean {
  return error instanceof Error && /timed out/i.test(error.message);
}

/** The service answered a renewal with something that is no verdict on the refresh token. */
export class RenewalUnansweredError extends Error {
  constructor(status: number) {
    super(`token renewal answered ${status}`);
    this.name = 'RenewalUnansweredError';
  }
}

/**
 * A refusal of the renewal that speaks about the token: a client error other than a time limit or
 * a rate limit. A server error or a gateway's answer says nothing about the sign-in.
 */
function isVerdictOnToken(status: number): boolean {
  return status >= 400 && status <= 499 && status !== 408 && status !== 429;
}

export interface ServiceEndpoint {
  host: Host;
  origin: string;
  authStore: StoreFile;
  deviceId(): Promise<string>;
  /** Told of every renewal: the access token the request was made with, and the one that replaced it. */
  onRenewed?(from: string, to: string): void;
}

function mergeHeaders(base: HeaderList, extra: HeaderList): HeaderList {
  const merged = [...base];
  for (const [name, value] of extra) {
    const at = merged.findIndex(([key]) => key.toLowerCase() === name.toLowerCase());
    if (at >= 0) merged[at] = [name, value];
    else merged.push([name, value]);
  }
  return merged;
}

async function runQuietly(action: OnUnauthorized): Promise<void> {
  try {
    await action();
  } catch (error) {
    console.warn('[service] sign-out after 401 failed:', error);
  }
}

async function readRefreshToken(store: StoreFile): Promise<string> {
  try {
    await store.load();
    const value = await store.get('refresh_token');
    return typeof value === 'string' ? value : '';
  } catch {
    return '';
  }
}

/** The new token pair of a refresh answer: inside `data` first, else at the top level. */
export function readTokenPair(json: unknown): { access: string; refresh: string } | null {
  const top = asRecord(json);
  const data = asRecord(top.data);
  if (
    typeof data.access_token === 'string' &&
    data.access_token !== '' &&
    typeof data.refresh_token === 'string' &&
    data.refresh_token !== ''
  ) {
    return { access: data.access_token, refresh: data.refresh_token };
  }
  const access =
    typeof top.access_token === 'string' ? top.access_token : typeof top.token === 'string' ? top.token : '';
  if (access === '') return null;
  return { access, refresh: typeof top.refresh_token === 'string' ? top.refresh_token : '' };
}

/**
 * One request to the service with the access token; a 401 is renewed once with the stored refresh
 * token and the request repeated. Any status comes back as it is; the call fails only when no
 * answer arrives (or the refresh answer is not JSON).
 */
export async function serviceFetch(
  endpoint: ServiceEndpoint,
  path: string,
  request: ServiceRequest,
  token: string,
  onUnauthorized: OnUnauthorized,
): Promise<HttpResponse> {
  let body: string | Uint8Array | null = null;
  let headers: HeaderList;
  if (request.form) {
    headers = [['Content-Type', request.form.contentType]];
    body = request.form.bytes;
  } else {
    headers = [['Content-Type', 'application/json']];
    if (request.json !== undefined) body = JSON.stringify(request.json);
  }
  headers = mergeHeaders(headers, request.headers ?? []);
  const limitMs = request.timeoutMs ?? SERVICE_CALL_LIMIT_MS;
  const deadline = Date.now() + limitMs;
  // A renewal and the repeated request share the call's limit; each hop gets at least a second.
  const timeLeft = () => Math.max(1000, deadline - Date.now());
  const send = (accessToken: string) =>
    endpoint.host.fetch({
      method: request.method,
      url: endpoint.origin + path,
      headers: accessToken ? mergeHeaders(headers, [['Authorization', `Bearer ${accessToken}`]]) : headers,
      body,
      timeoutMs: timeLeft(),
      signal: request.signal,
    });

  const first = await send(token);
  if (first.status !== 401) return first;

  const refreshToken = await readRefreshToken(endpoint.authStore);
  if (refreshToken === '') {
    await runQuietly(onUnauthorized);
    return first;
  }
  const deviceId = await endpoint.deviceId();
  const refresh = await endpoint.host.fetch({
    method: 'POST',
    url: `${endpoint.origin}/v11/refresh-token`,
    headers: [['Content-Type', 'application/json']],
    body: JSON.stringify({ token, refreshToken, deviceId }),
    timeoutMs: timeLeft(),
    signal: request.signal,
  });
  // Only the service's refusal of the refresh token ends the sign-in; no verdict fails the call.
  if (!refresh.ok && !isVerdictOnToken(refresh.status)) throw new RenewalUnansweredError(refresh.status);
  if (!refresh.ok) {
    await runQuietly(onUnauthorized);
    return first;
  }
  let json: unknown;
  try {
    json = refresh.json();
  } catch {
    throw new NotJsonError();
  }
  const pair = readTokenPair(json);
  if (!pair) {
    await runQuietly(onUnauthorized);
    return first;
  }
  try {
    await endpoint.authStore.load();
    await endpoint.authStore.set('token', pair.access);
    await endpoint.authStore.set('refresh_token', pair.refresh);
    await endpoint.authStore.save();
  } catch (error) {
    // The renewed token still serves this request; the next 401 renews again.
    console.warn('[service] storing the renewed token failed:', error);
  }
  endpoint.onRenewed?.(token, pair.access);
  return send(pair.access);
}
