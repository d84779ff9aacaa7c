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

  fetch(path: string, request: ServiceRequest, token: string, onUnauthorized: OnUnauthorized): Promise<HttpResponse> {
    return serviceFetch(
      {
        host: this.host,
        origin: this.origin,
        authStore: this.authStore,
        deviceId: () => this.deviceIds.get(),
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
