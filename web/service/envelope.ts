import type { HttpResponse } from '../host';

/** The fields every service answer may carry; anything missing or mistyped reads as absent. */
export interface Envelope {
  success: boolean;
  data: unknown;
  message: string | null;
  code: number | null;
}

export function asRecord(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : {};
}

export function readEnvelope(json: unknown): Envelope {
  const record = asRecord(json);
  return {
    success: record.success === true,
    data: record.data ?? null,
    message: typeof record.message === 'string' ? record.message : null,
    code: typeof record.code === 'number' ? record.code : null,
  };
}

/** Thrown when an answer that must be JSON is not: callers treat it like no answer at all. */
export class NotJsonError extends Error {
  constructor() {
    super('answer is not JSON');
    this.name = 'NotJsonError';
  }
}

/** The body as an envelope; throws NotJsonError for a body that is not JSON. */
export function envelopeOf(response: HttpResponse): Envelope {
  let json: unknown;
  try {
    json = response.json();
  } catch {
    throw new NotJsonError();
  }
  return readEnvelope(json);
}

export function nonEmptyString(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}
