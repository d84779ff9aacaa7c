/**
 * Shared steps of the overlay screen tests: opening the convert panel and an axe-core check of the
 * open overlay alone (the panel behind it has its own checks in its own tests).
 */
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Frame, Page } from 'playwright-core';
import { expect } from 'vitest';
import type { AppSession } from './session';

const require = createRequire(import.meta.url);
let axeSource: string | null = null;

export async function openPanel(session: AppSession): Promise<Page> {
  const panel = await session.open('convert-panel');
  await expect.poll(() => session.host.isListening('convert-panel', 'clipboard-detected')).toBe(true);
  await panel.getByRole('heading', { name: 'Quorvix' }).waitFor();
  return panel;
}

/** Fails with axe-core's serious and critical findings inside the open overlay. */
export async function expectOverlayAccessible(panel: Page, state: string): Promise<void> {
  axeSource ??= readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  if (!(await panel.evaluate(() => typeof (window as unknown as { axe?: unknown }).axe === 'object'))) await panel.evaluate(axeSource);
  const violations = await panel.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (ctx: unknown, opts: unknown) => Promise<any> } }).axe;
    const result = await axe.run({ include: [['.overlay-backdrop']] }, { resultTypes: ['violations'] });
    return (result.violations as any[])
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => ({ id: v.id as string, help: v.help as string, nodes: (v.nodes as any[]).map((n) => `${n.target.join(' ')}: ${n.failureSummary}`) }));
  });
  expect(violations, `overlay (${state}): ${JSON.stringify(violations, null, 2)}`).toEqual([]);
}

/** The frame of an iframe element, once its document has loaded. */
export async function frameOf(panel: Page, title: string): Promise<Frame> {
  const element = panel.locator(`iframe[title="${title}"]`);
  await element.waitFor({ state: 'attached' });
  const frame = (await (await element.elementHandle())!.contentFrame())!;
  await frame.waitForLoadState('load');
  return frame;
}
