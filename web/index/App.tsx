import { lazy, Suspense } from 'preact/compat';
import { PageServicesContext, type PageServices } from './pageServices';
import { pageModules } from './pageModules';
import type { Route } from './routes';

// Each window loads only its own screen: the float notification never fetches, parses or styles
// the convert panel and its dialogs, and the panel never loads the notification. Nothing is drawn
// until the route's code is here.
const FloatNotify = lazy(pageModules['float-notify']);
const ConvertPanelPage = lazy(pageModules['convert-panel']);

export function App({ route, services }: { route: Route; services: PageServices | null }) {
  if (route === 'blank' || !services) return null;
  return (
    <PageServicesContext.Provider value={services}>
      <Suspense fallback={null}>{route === 'float-notify' ? <FloatNotify /> : <ConvertPanelPage />}</Suspense>
    </PageServicesContext.Provider>
  );
}
