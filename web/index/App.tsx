import { lazy, Suspense } from 'preact/compat';
import { OverlayHost, type OverlayDefinition } from '../ui/overlay';
import { ConvertPanelPlaceholder } from './placeholders/ConvertPanelPlaceholder';
import { PageServicesContext, type PageServices } from './pageServices';
import type { Route } from './routes';

// The float notification is loaded on demand; nothing is drawn until its code is here.
const FloatNotify = lazy(() => import('../pages/float-notify/FloatNotify'));

// The convert panel's dialogs register here as their screens arrive.
const CONVERT_PANEL_OVERLAYS: Record<string, OverlayDefinition> = {};

export function App({ route, services }: { route: Route; services: PageServices | null }) {
  if (route === 'blank' || !services) return null;
  return (
    <PageServicesContext.Provider value={services}>
      {route === 'float-notify' ? (
        <Suspense fallback={null}>
          <FloatNotify />
        </Suspense>
      ) : (
        <OverlayHost overlays={CONVERT_PANEL_OVERLAYS}>
          <ConvertPanelPlaceholder />
        </OverlayHost>
      )}
    </PageServicesContext.Provider>
  );
}
