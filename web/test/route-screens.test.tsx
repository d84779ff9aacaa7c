import { cleanup, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createPageServices } from '../index/pageServices';
import type { Route } from '../index/routes';
import { FakeHost } from './support/fakeHost';

// Which screen modules a route evaluates: each mock counts the times its module is loaded.
const loads = vi.hoisted(() => ({ panel: 0, float: 0 }));
vi.mock('../index/ConvertPanelPage', () => {
  loads.panel += 1;
  return { default: () => <p>convert panel screen</p> };
});
vi.mock('../pages/float-notify/FloatNotify', () => {
  loads.float += 1;
  return { default: () => <p>float notification screen</p> };
});

async function showRoute(route: Exclude<Route, 'blank'>) {
  vi.resetModules();
  loads.panel = 0;
  loads.float = 0;
  const { App } = await import('../index/App');
  const services = createPageServices(new FakeHost().window(route), route);
  render(<App route={route} services={services} />);
}

describe('route screens', () => {
  afterEach(cleanup);

  it.each([
    ['float-notify', 'float notification screen', { panel: 0, float: 1 }],
    ['convert-panel', 'convert panel screen', { panel: 1, float: 0 }],
  ] as const)('%s loads its own screen and never the other', async (route, text, expected) => {
    await showRoute(route);
    expect(await screen.findByText(text)).toBeTruthy();
    expect(loads).toEqual(expected);
  });
});
