import { lazy, Suspense } from 'preact/compat';
import { OverlayHost, type OverlayDefinition } from '../ui/overlay';
import { ConvertPanel } from '../pages/convert-panel/ConvertPanel';
import { accountOverlay } from '../pages/overlays/account/AccountPanel';
import { loginOverlay } from '../pages/overlays/login/LoginPanel';
import { settingsOverlay } from '../pages/overlays/settings/SettingsPanel';
import { templateEditorOverlay } from '../pages/overlays/templateEditor/TemplateEditorPanel';
import { PageServicesContext, type PageServices } from './pageServices';
import type { Route } from './routes';

// The float notification is loaded on demand; nothing is drawn until its code is here.
const FloatNotify = lazy(() => import('../pages/float-notify/FloatNotify'));

// The convert panel's dialogs, by overlay key.
const CONVERT_PANEL_OVERLAYS: Record<string, OverlayDefinition> = {
  login: loginOverlay,
  templateEditor: templateEditorOverlay,
  settings: settingsOverlay,
  account: accountOverlay,
};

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
          <ConvertPanel />
        </OverlayHost>
      )}
    </PageServicesContext.Provider>
  );
}
