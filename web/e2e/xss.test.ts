import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, openHarness } from './browser';
import { HOSTILE_MARKDOWN, HOSTILE_SVG } from './fixtures/hostile';

let browser: Browser;

beforeAll(async () => {
  mkdirSync(fileURLToPath(new URL('./.shots/', import.meta.url)), { recursive: true });
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

/** Installed before any page script: every way a payload could announce itself lands in a list. */
function installTraps() {
  const w = window as unknown as { __fired: string[] };
  w.__fired = [];
  const fire = (what: string) => (...args: unknown[]) => {
    w.__fired.push(`${what}(${args.map(String).join(',')})`);
  };
  window.alert = fire('alert');
  window.confirm = fire('confirm') as unknown as typeof window.confirm;
  window.prompt = fire('prompt') as unknown as typeof window.prompt;
  window.print = fire('print');
  document.addEventListener('securitypolicyviolation', (event) => w.__fired.push('csp:' + event.blockedURI));
}

describe('hostile Markdown in Chromium', () => {
  it('executes nothing, fetches nothing and never leaves the page', async () => {
    const harness = await openHarness(browser);
    const { page } = harness;
    const dialogs: string[] = [];
    page.on('dialog', (dialog) => {
      dialogs.push(dialog.message());
      void dialog.dismiss();
    });
    await page.addInitScript(installTraps);
    await page.reload();
    await page.waitForFunction(() => document.body.dataset['ready'] === 'true');
    const startUrl = page.url();

    await page.evaluate((text) => window.harness.show(text), HOSTILE_MARKDOWN);
    await page.evaluate(() => window.harness.diagramsSettled());

    // Press everything that can be pressed or hovered.
    const targets = page.locator('.md-preview a, .md-preview svg .node, .md-preview svg g, .md-preview .katex, .md-preview [class*="footnote"]');
    const count = await targets.count();
    for (let i = 0; i < Math.min(count, 200); i++) {
      const target = targets.nth(i);
      if (!(await target.isVisible())) continue;
      await target.hover({ timeout: 2000 }).catch(() => undefined);
      await target.click({ timeout: 2000, force: true }).catch(() => undefined);
    }
    await page.waitForTimeout(500);
    await page.screenshot({ path: fileURLToPath(new URL('./.shots/hostile.png', import.meta.url)), fullPage: true });

    const report = await page.evaluate(() => {
      const root = document.querySelector('.md-preview')!;
      const all = Array.from(root.querySelectorAll('*'));
      return {
        fired: (window as unknown as { __fired: string[] }).__fired,
        handlers: all.flatMap((element) => Array.from(element.attributes).filter((a) => /^on/i.test(a.name)).map((a) => `${element.localName}[${a.name}]`)),
        scriptLike: all.filter((element) => /^(script|iframe|object|embed|meta|base|link|form|details)$/i.test(element.localName)).map((e) => e.localName),
        badUrls: all.flatMap((element) =>
          Array.from(element.attributes)
            .filter((a) => /(href|src|action|formaction|xlink:href|data)$/i.test(a.name) && /^\s*(javascript|vbscript|data:text|file):/i.test(a.value))
            .map((a) => `${element.localName}[${a.name}=${a.value}]`),
        ),
        images: Array.from(root.querySelectorAll('img')).map((image) => image.getAttribute('src')),
        styleUrls: all
          .map((element) => (element.localName === 'style' ? element.textContent ?? '' : element.getAttribute('style') ?? ''))
          .filter((css) => /url\(\s*['"]?(?!#)|@import/i.test(css)),
        diagramsDrawn: root.querySelectorAll('.md-mermaid[data-state="done"] svg').length,
        rawTextShown: root.textContent!.includes("<script>alert('script-tag')</script>"),
      };
    });

    expect(dialogs).toEqual([]);
    expect(report.fired).toEqual([]);
    expect(report.handlers).toEqual([]);
    expect(report.scriptLike).toEqual([]);
    expect(report.badUrls).toEqual([]);
    expect(report.images).toEqual([]);
    expect(report.styleUrls).toEqual([]);
    expect(report.diagramsDrawn).toBeGreaterThanOrEqual(2);
    expect(report.rawTextShown).toBe(true);
    expect(page.url()).toBe(startUrl);
    expect(harness.foreignRequests()).toEqual([]);

    // The article built for WeChat carries no script either, and building it fetches nothing.
    const articleFindings = await page.evaluate(() => {
      const article = new DOMParser().parseFromString(window.harness.buildRichText(), 'text/html');
      return Array.from(article.body.querySelectorAll('*')).flatMap((element) => [
        ...(/^(script|iframe|object|embed)$/i.test(element.localName) ? [element.localName] : []),
        ...Array.from(element.attributes)
          .filter((a) => /^on/i.test(a.name) || (/(href|src)$/i.test(a.name) && /^\s*(javascript|vbscript|data:text):/i.test(a.value)))
          .map((a) => `${element.localName}[${a.name}=${a.value}]`),
      ]);
    });
    expect(articleFindings).toEqual([]);
    expect(harness.foreignRequests()).toEqual([]);
    await page.context().close();
  });

  it('copies hostile Markdown for WeChat without anything that runs or refers outside', async () => {
    const harness = await openHarness(browser);
    const { page } = harness;
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: harness.origin });
    await page.evaluate((text) => window.harness.show(text), HOSTILE_MARKDOWN);
    await page.evaluate(() => window.harness.diagramsSettled());
    await page.evaluate(() => window.harness.copyForWeChat());
    const html = await page.evaluate(async () => {
      const [item] = await navigator.clipboard.read();
      return (await item!.getType('text/html')).text();
    });
    // Building and copying fetched nothing but the page's own MathJax chunk.
    expect(harness.foreignRequests()).toEqual([]);
    expect(harness.requests.some((url) => /mathjax-svg-[\w-]+\.js$/.test(url))).toBe(true);

    // The copy pasted alone, with every trap set: nothing runs, and the only requests are the
    // article's images (remote images are handed to the article editor on purpose).
    const article = await page.context().newPage();
    const dialogs: string[] = [];
    const requests: string[] = [];
    article.on('dialog', (dialog) => {
      dialogs.push(dialog.message());
      void dialog.dismiss();
    });
    article.on('request', (request) => requests.push(request.url()));
    await article.addInitScript(installTraps);
    await article.goto('about:blank');
    await article.evaluate(installTraps);
    await article.setContent(`<!doctype html><body>${html}</body>`);
    const targets = article.locator('body *');
    const count = await targets.count();
    for (let i = 0; i < Math.min(count, 300); i++) {
      const target = targets.nth(i);
      if (!(await target.isVisible())) continue;
      await target.hover({ timeout: 1000 }).catch(() => undefined);
    }
    await article.waitForTimeout(500);
    const report = await article.evaluate(() => {
      const all = Array.from(document.body.querySelectorAll('*'));
      const formulas = all.filter((element) => element.localName === 'svg' && element.getAttribute('role') === 'img');
      return {
        fired: (window as unknown as { __fired: string[] }).__fired,
        images: Array.from(document.images).map((image) => image.src),
        scriptLike: all.filter((element) => /^(script|iframe|object|embed|meta|base|link|form|details|input)$/i.test(element.localName)).map((e) => e.localName),
        handlers: all.flatMap((element) => Array.from(element.attributes).filter((a) => /^on/i.test(a.name)).map((a) => `${element.localName}[${a.name}]`)),
        formulaCount: formulas.length,
        // Link, class and image commands are not loaded at all: those formulas stay marked TeX.
        untypeset: all.filter((element) => element.getAttribute('title') === '公式无法排版').length,
        formulaFindings: formulas.flatMap((svg) =>
          [svg, ...Array.from(svg.querySelectorAll('*'))].flatMap((element) => [
            ...(/^(script|a|image|use|foreignObject|style|set|animate)$/i.test(element.localName) ? [element.localName] : []),
            ...Array.from(element.attributes)
              .filter((a) => /href|^on/i.test(a.name) || /url\(/i.test(a.value))
              .map((a) => `${element.localName}[${a.name}=${a.value}]`),
          ]),
        ),
        outsideReferences: all.flatMap((element) =>
          Array.from(element.attributes)
            .filter((a) => (/^(href|xlink:href)$/i.test(a.name) && !a.value.startsWith('#')) || /url\(\s*['"]?(?!#)/i.test(a.value))
            .map((a) => `${element.localName}[${a.name}=${a.value}]`),
        ),
      };
    });
    expect(dialogs).toEqual([]);
    expect(report.fired).toEqual([]);
    expect(report.scriptLike).toEqual([]);
    expect(report.handlers).toEqual([]);
    expect(report.formulaCount).toBeGreaterThan(0);
    expect(report.untypeset).toBeGreaterThan(5);
    expect(report.formulaFindings).toEqual([]);
    expect(report.outsideReferences.filter((found) => !found.startsWith('img[src='))).toEqual([]);
    expect(requests.filter((url) => !report.images.includes(url))).toEqual([]);
    await page.context().close();
  });

  it('cleans a hostile drawing before it enters the page', async () => {
    const harness = await openHarness(browser);
    const cleaned = await harness.page.evaluate((svg) => window.harness.sanitiseSvg(svg), HOSTILE_SVG);
    expect(cleaned).not.toMatch(/<script|\son\w+=|javascript:|evil\.invalid|@import|<image|<a[\s>]|<animate|<set/i);
    expect(cleaned).toContain('url(#ok)');
    expect(cleaned).toContain('label');
    expect(harness.foreignRequests()).toEqual([]);
    await harness.page.context().close();
  });
});
