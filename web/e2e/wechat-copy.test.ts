import { mkdirSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, openHarness } from './browser';

const shots = fileURLToPath(new URL('./.shots/', import.meta.url));
let browser: Browser;

beforeAll(async () => {
  mkdirSync(shots, { recursive: true });
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

/** The preview's column: the harness shows it 712 px wide. */
const COLUMN_PX = 712;

/**
 * Renders article markup alone, as the article editor would hold it: a blank page with no style
 * sheet and no web fonts, only a white column of the preview's width.
 */
async function openArticleAlone(page: Page, html: string): Promise<string[]> {
  const requests: string[] = [];
  page.on('request', (request) => requests.push(request.url()));
  await page.setContent(
    `<!doctype html><html><head><meta charset="utf-8"></head><body style="margin: 0; background: #ffffff">` +
      `<div id="column" style="width: ${COLUMN_PX}px; padding: 24px">${html}</div></body></html>`,
  );
  return requests;
}

async function readClipboardHtml(page: Page): Promise<string> {
  return page.evaluate(async () => {
    const [item] = await navigator.clipboard.read();
    return (await item!.getType('text/html')).text();
  });
}

describe('WeChat copy of a long answer, pasted alone', () => {
  it('keeps formulas, code, thinking, tables and references without any style sheet', async () => {
    const harness = await openHarness(browser, { width: 800, height: 900 });
    const { page } = harness;
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: harness.origin });
    await page.evaluate(() => window.harness.show(window.harness.wechatAnswer));
    await page.evaluate(() => window.harness.diagramsSettled());
    const mathJaxBeforeCopy = harness.requests.filter((url) => /mathjax/i.test(url));

    const preview = await page.evaluate(() => {
      const root = document.querySelector('.md-preview')!;
      return {
        formulas: Array.from(root.querySelectorAll('[data-tex]')).map((element) => element.getAttribute('data-tex')!),
        katexErrors: root.querySelectorAll('.katex-error').length,
        addresses: Array.from(new Set(Array.from(root.querySelectorAll('a[href^="http"]')).map((a) => decodeURI(a.getAttribute('href')!)))),
        code: Array.from(root.querySelectorAll('.md-code-block pre code')).map((code) => code.textContent!),
        thinking: root.querySelector('.md-thinking')!.textContent!,
        footnotes: root.querySelectorAll('.footnote-item').length,
        cellBreaks: root.querySelectorAll('td br').length,
      };
    });
    await page.locator('.md-preview').screenshot({ path: `${shots}wechat-preview.png` });

    await page.evaluate(() => window.harness.copyForWeChat());
    const html = await readClipboardHtml(page);
    writeFileSync(`${shots}wechat-copy.html`, html);
    expect(harness.requests.filter((url) => /mathjax-svg-[\w-]+\.js$/.test(url))).toHaveLength(1);
    expect(harness.foreignRequests()).toEqual([]);

    const article = await page.context().newPage();
    const articleRequests = await openArticleAlone(article, html);
    await article.locator('#column').screenshot({ path: `${shots}wechat-copy.png` });
    const copied = await article.evaluate((column) => {
      const root = document.getElementById('column')!;
      // MathJax nests drawings inside some formulas (matrices); a picture is an outermost svg.
      const pictures = Array.from(root.querySelectorAll('svg')).filter((svg) => !svg.parentElement!.closest('svg'));
      const display = pictures.filter((svg) => getComputedStyle(svg).display === 'block');
      const pres = Array.from(root.querySelectorAll('pre'));
      const referenceList = Array.from(root.querySelectorAll('section')).find((section) => section.firstElementChild?.textContent === '参考链接');
      const textOf = (element: Element) => (element as HTMLElement).innerText.replace(/\u00a0/g, ' ');
      return {
        styleSheets: document.styleSheets.length,
        styleElements: root.querySelectorAll('style, link').length,
        pictureTex: pictures.map((svg) => svg.getAttribute('aria-label')),
        titlesMatch: pictures.every((svg) => svg.querySelector('title')?.textContent === svg.getAttribute('aria-label')),
        emptyPictures: pictures.filter((svg) => svg.getBoundingClientRect().width < 2 || svg.getBoundingClientRect().height < 2).length,
        displayCount: display.length,
        widestDisplay: Math.max(...display.map((svg) => svg.getBoundingClientRect().width)),
        displayCentred: display.every((svg) => {
          const box = svg.getBoundingClientRect();
          const parent = svg.parentElement!.getBoundingClientRect();
          return Math.abs(box.left - parent.left - (parent.right - box.right)) < 2;
        }),
        inlineOnBaseline: pictures
          .filter((svg) => getComputedStyle(svg).display !== 'block')
          .every((svg) => Number.parseFloat(getComputedStyle(svg).verticalAlign) <= 0),
        svgForbidden: pictures.flatMap((svg) =>
          Array.from(svg.querySelectorAll('*'))
            .filter((element) => /^(script|a|image|use|foreignObject|style)$/i.test(element.localName) || Array.from(element.attributes).some((a) => /href|^on|url\(/i.test(a.name + '=' + a.value)))
            .map((element) => element.localName),
        ),
        marked: Array.from(root.querySelectorAll('span[title="公式无法排版"]')).map((span) => span.textContent),
        classOrId: Array.from(root.querySelectorAll('[class], [id]')).map((element) => element.outerHTML.slice(0, 80)),
        code: pres.map((pre) => textOf(pre.querySelector('code')!)),
        labels: pres.map((pre) => (pre.firstElementChild as HTMLElement).innerText),
        newlinesInCode: pres.filter((pre) => pre.textContent!.includes('\n')).length,
        thinking: textOf(Array.from(root.querySelectorAll('section')).find((section) => section.getAttribute('style')!.includes('border-left'))!),
        references: referenceList ? textOf(referenceList) : '',
        links: root.querySelectorAll('a').length,
        cellBreaks: root.querySelectorAll('td br').length,
        columnWidth: column,
      };
    }, COLUMN_PX);

    expect(mathJaxBeforeCopy).toEqual([]);
    expect(copied.styleSheets).toBe(0);
    expect(copied.styleElements).toBe(0);
    // Every formula of the preview is a picture carrying its TeX, in the same order.
    expect(preview.formulas).toHaveLength(25);
    expect(preview.katexErrors).toBe(0);
    expect(copied.pictureTex).toEqual(preview.formulas);
    expect(copied.titlesMatch).toBe(true);
    expect(copied.marked).toEqual([]);
    expect(copied.emptyPictures).toBe(0);
    expect(copied.displayCount).toBe(3);
    expect(copied.widestDisplay).toBeLessThanOrEqual(COLUMN_PX);
    expect(copied.displayCentred).toBe(true);
    expect(copied.inlineOnBaseline).toBe(true);
    expect(copied.svgForbidden).toEqual([]);
    expect(copied.classOrId).toEqual([]);
    // Code keeps every line and its leading spaces without relying on white-space.
    expect(copied.code).toEqual(preview.code);
    expect(copied.code[0]).toContain('\n                raise ValueError');
    expect(copied.labels).toEqual(['PYTHON', 'TS']);
    expect(copied.newlinesInCode).toBe(0);
    expect(copied.thinking.replace(/\n$/, '')).toBe(preview.thinking);
    expect(copied.cellBreaks).toBe(preview.cellBreaks);
    expect(copied.cellBreaks).toBe(2);
    // Outside links are text with numbers; every address is given in full in the list.
    expect(copied.links).toBe(0);
    expect(preview.addresses).toHaveLength(3);
    for (const address of preview.addresses) expect(copied.references).toContain(address);
    expect(copied.references.match(/^\[\d+\]/gm)).toHaveLength(preview.addresses.length + preview.footnotes);
    // Nothing was fetched to show the article.
    expect(articleRequests).toEqual([]);
    await article.screenshot({ path: `${shots}wechat-copy-full.png`, fullPage: true });
    await page.screenshot({ path: `${shots}wechat-preview-full.png`, fullPage: true });
    await page.context().close();
  });
});
