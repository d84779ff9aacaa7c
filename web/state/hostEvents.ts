import type { Host, Unlisten } from '../host';
import type { FormatKey } from '../service/config';

// The host's own events as the screens use them; payloads are checked by the typed event map
// (host/events.ts), so a payload of the wrong shape never reaches a screen.

/** "convert-shortcut": a global shortcut was pressed for this format. */
export function onConvertShortcut(host: Host, handler: (format: FormatKey) => void): Unlisten {
  return host.on('convert-shortcut', handler);
}

/** "update-available": the update check found this version. */
export function onUpdateAvailable(host: Host, handler: (version: string) => void): Unlisten {
  return host.on('update-available', handler);
}

/** "auto-parse-link": the float notification asked the convert panel to parse the detected link. */
export function onAutoParseLink(host: Host, handler: () => void): Unlisten {
  return host.on('auto-parse-link', () => handler());
}

/** "quick-options-setting-changed": the quick-options switch changed; no boolean `enabled` means off. */
export function onQuickOptionsChanged(host: Host, handler: (enabled: boolean) => void): Unlisten {
  return host.on('quick-options-setting-changed', (payload) => handler(payload.enabled));
}

/** "window-moved": this page's own window moved to a new outer position (physical pixels). */
export function onWindowMoved(host: Host, handler: (position: { x: number; y: number }) => void): Unlisten {
  return host.on('window-moved', handler);
}
