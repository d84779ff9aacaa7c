import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { Host } from '../host';
import { AuthState } from '../service/auth';
import { ServiceClient } from '../service/client';
import { ConvertState } from '../service/convert';
import { loadSharePlatforms } from '../service/sharePlatforms';
import { TemplateList } from '../service/templates';
import { DetectionState } from '../state/detection';
import { SettingsState } from '../state/settings';
import type { Route } from './routes';

/** The state objects one window's page runs, each page its own copy. */
export interface PageServices {
  route: Route;
  host: Host;
  client: ServiceClient;
  auth: AuthState;
  settings: SettingsState;
  detection: DetectionState;
  convert: ConvertState;
  templates: TemplateList | null;
}

export function createPageServices(host: Host, route: Route): PageServices {
  const client = new ServiceClient(host);
  const auth = new AuthState(client);
  const isConvertPanel = route === 'convert-panel';
  return {
    route,
    host,
    client,
    auth,
    settings: new SettingsState(host),
    detection: new DetectionState({
      host,
      platforms: client.platforms,
      // Only the convert panel reports detections, so each one counts once.
      reportDetection: isConvertPanel ? (kind) => client.trackEvent('desktop_clipboard_detected', { kind }) : undefined,
    }),
    convert: new ConvertState(client, auth),
    templates: isConvertPanel ? new TemplateList(client, auth) : null,
  };
}

/**
 * What every page does when it starts: push the stored settings and bind the shortcuts, take the
 * latest detection, check the stored sign-in. The convert panel also refreshes the share platforms
 * (pushing their hosts), follows the template list and records the launch.
 */
export function startPageServices(services: PageServices): void {
  void services.settings.start();
  void services.detection.start();
  void services.auth.start();
  if (services.route === 'convert-panel') {
    void loadSharePlatforms(services.client);
    services.templates?.start();
    void services.client.usage.recordLaunch();
  }
}

export const PageServicesContext = createContext<PageServices | null>(null);

export function usePageServices(): PageServices {
  const services = useContext(PageServicesContext);
  if (!services) throw new Error('usePageServices outside the page');
  return services;
}
