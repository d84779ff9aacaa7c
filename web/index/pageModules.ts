import type { ComponentType } from 'preact';
import type { Route } from './routes';

type ScreenModule = () => Promise<{ default: ComponentType }>;

/**
 * The code of each route's screen, fetched on demand. main.tsx starts the fetch of its own route
 * before the page services start, so the screen's chunk downloads while they do.
 */
export const pageModules: Record<Exclude<Route, 'blank'>, ScreenModule> = {
  'convert-panel': () => import('./ConvertPanelPage'),
  'float-notify': () => import('../pages/float-notify/FloatNotify'),
};
