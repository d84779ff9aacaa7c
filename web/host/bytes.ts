// Byte buffers cross the bridge as {"$bytes": "<standard base64>"}. A produced document can be tens
// of megabytes, so both directions work in one linear pass over native base64 routines and never
// build a per-byte JSON array.

export interface BytesArg {
  $bytes: string;
}

type Base64Uint8Array = typeof Uint8Array & { fromBase64?: (text: string) => Uint8Array };
type Base64Bytes = Uint8Array & { toBase64?: () => string };

// A multiple of 3, so that every chunk but the last encodes without padding and the pieces join.
const ENCODE_CHUNK = 3 * 0x4000;

export function encodeBase64(bytes: Uint8Array): string {
  const native = (bytes as Base64Bytes).toBase64;
  if (typeof native === 'function') return native.call(bytes);
  const pieces: string[] = [];
  for (let start = 0; start < bytes.length; start += ENCODE_CHUNK) {
    const chunk = bytes.subarray(start, Math.min(start + ENCODE_CHUNK, bytes.length));
    pieces.push(btoa(String.fromCharCode.apply(null, chunk as unknown as number[])));
  }
  return pieces.join('');
}

/** Decodes standard base64; throws a TypeError-like error on text that is not base64. */
export function decodeBase64(text: string): Uint8Array {
  const native = (Uint8Array as Base64Uint8Array).fromBase64;
  if (typeof native === 'function') return native.call(Uint8Array, text);
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

export function toBytesArg(bytes: Uint8Array): BytesArg {
  return { $bytes: encodeBase64(bytes) };
}

export function isBytesArg(value: unknown): value is BytesArg {
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof (value as { $bytes?: unknown }).$bytes === 'string'
  );
}
