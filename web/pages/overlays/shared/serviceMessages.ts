/**
 * Messages that the service's embedded pages post to this page. Only a message whose origin is
 * exactly the service origin is read; anything else in the window's message stream (other frames,
 * extensions, the page itself) is not ours to act on.
 */
export function serviceMessageType(origin: string, serviceOrigin: string, data: unknown): string | null {
  if (origin !== serviceOrigin) return null;
  if (typeof data !== 'object' || data === null || Array.isArray(data)) return null;
  const type = (data as Record<string, unknown>).type;
  return typeof type === 'string' ? type : null;
}

/** The members of a message (or of its `data`) as a record; an empty one for anything else. */
export function recordOf(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}
