import type { Host } from '../host';
import { makeIdentifier } from './ids';

/** The code of the desktop client in every usage event. */
const DESKTOP_PLATFORM = 5;

export function osOfUserAgent(userAgent: string): string {
  const lower = userAgent.toLowerCase();
  if (lower.includes('windows')) return 'windows';
  if (lower.includes('mac')) return 'macos';
  return '';
}

/** The local date as YYYY-MM-DD. */
export function localDate(date: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export interface UsageDeps {
  host: Host;
  origin: string;
  deviceId(): Promise<string>;
  userAgent: string;
}

/**
 * Small fire-and-forget usage events to "/v11/log": no queue, no retry, failures swallowed.
 * One reporter per window's page; it carries the page's session id and the usage user id.
 */
export class UsageReporter {
  /** The signed-in user's id as far as this page knows it; 0 when none. */
  userId = 0;
  readonly sessionId = makeIdentifier('sess_');
  private version: Promise<string> | null = null;
  private launchRecorded = false;

  constructor(private readonly deps: UsageDeps) {}

  private appVersion(): Promise<string> {
    this.version ??= this.deps.host.commands.getAppVersion().then(
      (version) => (typeof version === 'string' ? version : ''),
      () => '',
    );
    return this.version;
  }

  /** Sends one event; never fails. The promise is only there for whoever wants to wait. */
  async trackEvent(event: string, properties: Record<string, unknown> = {}): Promise<void> {
    try {
      const [deviceId, appVersion] = await Promise.all([this.deps.deviceId(), this.appVersion()]);
      const record = {
        event,
        platform: DESKTOP_PLATFORM,
        user_id: this.userId,
        session_id: this.sessionId,
        properties: {
          device_id: deviceId,
          os: osOfUserAgent(this.deps.userAgent),
          app_version: appVersion,
          ...properties,
        },
      };
      await this.deps.host.fetch({
        method: 'POST',
        url: `${this.deps.origin}/v11/log`,
        headers: [['Content-Type', 'application/json']],
        body: JSON.stringify(record),
      });
    } catch {
      // Usage events are best effort; a lost one stays lost.
    }
  }

  /** The first start ever ("desktop_install") and the first start of each day ("desktop_active"). */
  async recordLaunch(): Promise<void> {
    if (this.launchRecorded) return;
    this.launchRecorded = true;
    try {
      const store = this.deps.host.store('track.json');
      await store.load();
      if ((await store.get('installed')) !== true) {
        await store.set('installed', true);
        void this.trackEvent('desktop_install');
      }
      const today = localDate();
      if ((await store.get('last_active')) !== today) {
        await store.set('last_active', today);
        void this.trackEvent('desktop_active');
      }
      await store.save();
    } catch {
      // A store error ends the routine; events already sent stay sent.
    }
  }
}
