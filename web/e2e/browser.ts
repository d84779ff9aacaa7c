/**
 * Debian's Chromium driven by playwright-core, with every request the page makes recorded so tests
 * can prove that nothing was fetched from anywhere but the harness's own built files.
 */
import { chromium, type Browser, type Page } from 'playwright-core';
import { inject } from 'vitest';

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export function launchChromium(): Promise<Browser> {
  return chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', args: CHROMIUM_ARGS });
}

export interface HarnessPage {
  page: Page;
  origin: string;
  /** Every address the page asked for. */
  requests: string[];
  /** Requests to anything other than the harness's html, scripts, styles and fonts. */
  foreignRequests(): string[];
  consoleErrors: string[];
}

export async function openHarness(browser: Browser, viewport = { width: 800, height: 900 }): Promise<HarnessPage> {
  const origin = inject('harnessOrigin');
  const context = await browser.newContext({ viewport, deviceScaleFactor: 1 });
  const page = await context.newPage();
  const requests: string[] = [];
  const consoleErrors: string[] = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    requests.push(url);
    // Nothing outside the harness is ever answered: a request that escapes fails instead of leaking.
    if (url.startsWith(origin + '/')) return route.continue();
    return route.abort();
  });
  page.on('console', (message) => {
    if (message.type() === 'error') consoleErrors.push(message.text());
  });
  await page.goto(`${origin}/preview.html`);
  await page.waitForFunction(() => document.body.dataset['ready'] === 'true');
  const ownFile = new RegExp(`^${origin.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}/(preview\\.html|assets/[\\w.-]+\\.(js|css|woff2|woff|ttf))$`);
  return {
    page,
    origin,
    requests,
    consoleErrors,
    foreignRequests: () => requests.filter((url) => !ownFile.test(url)),
  };
}
