/**
 * A prefixed random identifier: the prefix and a version-4 UUID where the web view offers one;
 * otherwise the prefix, the time in milliseconds, "_" and eight random base-36 characters.
 */
export function makeIdentifier(prefix: string): string {
  const cryptoApi = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (cryptoApi && typeof cryptoApi.randomUUID === 'function') {
    try {
      return prefix + cryptoApi.randomUUID();
    } catch {
      // randomUUID exists but refuses outside a secure context: fall through.
    }
  }
  let random = '';
  for (let i = 0; i < 8; i++) random += Math.floor(Math.random() * 36).toString(36);
  return `${prefix}${Date.now()}_${random}`;
}
