export type Route = 'convert-panel' | 'float-notify' | 'blank';

/** What the page shows is decided once, by the fragment it was loaded with. */
export function routeOf(hash: string): Route {
  if (hash === '#/convert-panel') return 'convert-panel';
  if (hash === '#/float-notify') return 'float-notify';
  return 'blank';
}
