/**
 * The usual frame of a screen test file: one Chromium for the file, a fresh session (service, host,
 * windows) per test, closed after it.
 *
 *   const app = useAppSessions();
 *   it('…', async () => {
 *     const session = await app.start({ signedIn: true });
 *     const panel = await session.open('convert-panel');
 *     …
 *   });
 */
import type { Browser } from 'playwright-core';
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import { launchChromium } from '../browser';
import { AppSession, type SessionOptions, type WindowLabel } from './session';

export function useAppSessions() {
  let browser: Browser | null = null;
  const open: AppSession[] = [];
  beforeAll(async () => {
    browser = await launchChromium();
  });
  afterEach(async () => {
    await Promise.all(open.splice(0).map((session) => session.close()));
  });
  afterAll(async () => {
    await browser?.close();
  });
  return {
    async start(options: SessionOptions = {}): Promise<AppSession> {
      if (!browser) throw new Error('the browser is not running yet');
      const session = await AppSession.start(browser, options);
      open.push(session);
      return session;
    },
  };
}

/** Fails with axe-core's serious and critical findings on the window's page as it is now. */
export async function expectAccessible(session: AppSession, label: WindowLabel, state: string): Promise<void> {
  const violations = await session.accessibilityViolations(label);
  expect(violations, `${label} (${state}): ${JSON.stringify(violations, null, 2)}`).toEqual([]);
}
