/**
 * Runs a callback in a task of its own, after the page has had its turn (input, style, layout and
 * paint). A message to the page's own channel is used instead of a zero timeout, which browsers
 * stretch to 4 ms once timeouts nest, and would add that much to every slice of a long preview.
 */
type Callback = () => void;

const queue: Callback[] = [];
let channel: MessageChannel | null = null;

function openChannel(): MessageChannel | null {
  if (typeof MessageChannel === 'undefined') return null;
  const opened = new MessageChannel();
  opened.port1.onmessage = () => queue.shift()?.();
  // Under Node (unit tests) an open port would keep the process alive.
  (opened.port1 as unknown as { unref?: () => void }).unref?.();
  return opened;
}

export function nextTask(callback: Callback): void {
  channel ??= openChannel();
  if (!channel) {
    setTimeout(callback, 0);
    return;
  }
  queue.push(callback);
  channel.port2.postMessage(null);
}
