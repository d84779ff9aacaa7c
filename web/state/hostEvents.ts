import type { Host, Unlisten } from '../host';
import { isFormatKey, type FormatKey } from '../service/config';

// The host's own events, with their payloads checked: a payload of the wrong shape is ignored
// rather than handed to a screen.

/** "convert-shortcut": a global shortcut was pressed for this format. */
export function onConvertShortcut(host: Host, handler: (format: FormatKey) => void): Unlisten {
  return host.listen('convert-shortcut', (payload) => {
    if (isFormatKey(payload)) handler(payload);
  });
}

/** "update-available": the update check found this version. */
export function onUpdateAvailable(host: Host, handler: (version: string) => void): Unlisten {
  return host.listen('update-available', (payload) => {
    if (typeof payload === 'string' && payload.trim() !== '') handler(payload);
  });
}

/** "auto-parse-link": the float notification asked the convert panel to parse the detected link. */
export function onAutoParseLink(host: Host, handler: () => void): Unlisten {
  return host.listen('auto-parse-link', () => handler());
}

/** "quick-options-setting-changed": the quick-options switch changed in some window. */
export function onQuickOptionsChanged(host: Host, handler: (enabled: boolean) => void): Unlisten {
  return host.listen('quick-options-setting-changed', (payload) => {
    const enabled = (payload as { enabled?: unknown } | null)?.enabled;
    if (typeof enabled === 'boolean') handler(enabled);
  });
}
