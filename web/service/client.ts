import type { HttpResponse, Host } from '../host';
import { SERVICE_ORIGIN } from './config';
import { DeviceIdSource } from './deviceId';
import { PlatformTable } from './sharePlatforms';
import { serviceFetch, type OnUnauthorized, type ServiceRequest } from './serviceFetch';
import { UsageReporter } from './usage';

export interface ServiceClientOptions {
  origin?: string;
  userAgent?: string;
}

/**
 * What one window's page shares among its service features: the host, the service origin, the
 * device identifier, the usage reporter (with the usage user id) and the page's platform table.
 */
export class ServiceClient {
  readonly origin: string;
  readonly deviceIds: DeviceIdSource;
  readonly usage: UsageReporter;
  readonly platforms = new PlatformTable();
  /** Each access token this page had renewed → the token that replaced it. */
  private readonly renewals = new Map<string, string>();
  private readonly renewalListeners = new Set<() => void>();

  constructor(
    readonly host: Host,
    options: ServiceClientOptions = {},
  ) {
    this.origin = (options.origin ?? SERVICE_ORIGIN).replace(/\/+$/, '');
    this.deviceIds = new DeviceIdSource(host.store('auth.json'));
    this.usage = new UsageReporter({
      host,
      origin: this.origin,
      deviceId: () => this.deviceIds.get(),
      userAgent: options.userAgent ?? (typeof navigator === 'undefined' ? '' : navigator.userAgent),
    });
  }

  get authStore() {
    return this.host.store('auth.json');
  }

  getDeviceId(): Promise<string> {
    return this.deviceIds.get();
  }

  /**
   * The newest access token that `token` was renewed into by this page's calls; `token` itself when
   * it was never renewed. Tells a renewal apart from a new sign-in.
   */
  renewedToken(token: string): string {
    let newest = token;
    // Bounded by the number of renewals, so even a service that hands a token back cannot loop.
    for (let step = 0; step < this.renewals.size; step++) {
      const next = this.renewals.get(newest);
      if (next === undefined) break;
      newest = next;
    }
    return newest;
  }

  /** Calls `listener` after every renewal of an access token; answers the stop. */
  onTokenRenewed(listener: () => void): () => void {
    this.renewalListeners.add(listener);
    return () => this.renewalListeners.delete(listener);
  }

  private recordRenewal(from: string, to: string): void {
    if (from === '') return;
    // Overlapping calls may renew the same old token one after the other: the later pair is the
    // one in "auth.json", so it goes to the end of the chain.
    const newest = this.renewedToken(from);
    if (newest === to) return;
    this.renewals.set(newest, to);
    for (const listener of [...this.renewalListeners]) listener();
  }

  fetch(path: string, request: ServiceRequest, token: string, onUnauthorized: OnUnauthorized): Promise<HttpResponse> {
    return serviceFetch(
      {
        host: this.host,
        origin: this.origin,
        authStore: this.authStore,
        deviceId: () => this.deviceIds.get(),
        onRenewed: (from, to) => this.recordRenewal(from, to),
      },
      path,
      request,
      token,
      onUnauthorized,
    );
  }

  /** Fire-and-forget usage event. */
  trackEvent(event: string, properties?: Record<string, unknown>): void {
    void this.usage.trackEvent(event, properties);
  }
}
