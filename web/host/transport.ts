import type { BridgeTransport } from './bridge';

interface QuorvWindow {
  __quorvPost?: (text: string) => void;
  webkit?: { messageHandlers?: { quorv?: { postMessage(text: string): void } } };
  chrome?: { webview?: { postMessage(text: string): void } };
  __quorvReceive?: (message: unknown) => void;
  __QUORV__?: { label?: unknown; platform?: unknown };
}

/**
 * The transport of the web view this page runs in: on Linux the host's window.__quorvPost (which
 * passes the text to the "quorv" script message handler marked as the page's own, so embedded
 * frames of other origins cannot call host commands), on Windows WebView2's postMessage. Replies
 * and events arrive through window.__quorvReceive on both. Null outside the program (a plain
 * browser), where every call fails.
 */
export function windowTransport(win: Window = window): BridgeTransport | null {
  const w = win as unknown as QuorvWindow;
  const webkit = w.webkit?.messageHandlers?.quorv;
  const webview = w.chrome?.webview;
  const post = w.__quorvPost;
  let send: ((text: string) => void) | null = null;
  // The host's own entry point comes first: it marks messages as coming from the page itself.
  if (typeof post === 'function') send = (text) => post(text);
  else if (webkit && typeof webkit.postMessage === 'function') send = (text) => webkit.postMessage(text);
  else if (webview && typeof webview.postMessage === 'function') send = (text) => webview.postMessage(text);
  if (!send) return null;
  return {
    send,
    onReceive(receive) {
      w.__quorvReceive = receive;
    },
  };
}

/** The window label the host injected; informational only (the host decides permissions itself). */
export function windowLabel(win: Window = window): string {
  const label = (win as unknown as QuorvWindow).__QUORV__?.label;
  return typeof label === 'string' ? label : '';
}
