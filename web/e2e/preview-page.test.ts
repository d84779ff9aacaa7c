import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, openHarness, type HarnessPage } from './browser';

const shots = fileURLToPath(new URL('./.shots/', import.meta.url));
let browser: Browser;

beforeAll(async () => {
  mkdirSync(shots, { recursive: true });
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

async function showLongAnswer(harness: HarnessPage): Promise<void> {
  await harness.page.evaluate(() => window.harness.show(window.harness.longAnswer(6)));
  await harness.page.evaluate(() => window.harness.diagramsSettled());
}

describe('preview of a long answer in Chromium', () => {
  it('draws math, tables, code, thinking and diagrams with the preview look', async () => {
    const harness = await openHarness(browser);
    const { page } = harness;
    const mermaidLoadedEarly = harness.requests.some((url) => /mermaid/i.test(url));
    await showLongAnswer(harness);

    const facts = await page.evaluate(() => {
      const root = document.querySelector('.md-preview') as HTMLElement;
      const style = (selector: string) => getComputedStyle(root.querySelector(selector)!);
      // textContent, not innerText: blocks far below the view are not laid out (content-visibility).
      const labels = Array.from(root.querySelectorAll<HTMLElement>('.md-code-lang')).map((label) => label.textContent!.toUpperCase());
      return {
        fontSize: getComputedStyle(root).fontSize,
        lineHeight: getComputedStyle(root).lineHeight,
        h1: [style('h1').fontSize, style('h1').fontWeight, style('h1').fontFamily],
        h2: style('h2').fontSize,
        katex: root.querySelectorAll('.katex').length,
        katexErrors: root.querySelectorAll('.katex-error').length,
        displayOverflow: style('.md-math-display').overflowX,
        labelTransform: style('.md-code-lang').textTransform,
        katexFontLoaded: document.fonts.check('16px KaTeX_Main'),
        tableWidth: (root.querySelector('table') as HTMLElement).offsetWidth,
        rootWidth: root.clientWidth,
        cellPadding: style('td').padding,
        collapse: style('table').borderCollapse,
        labels: Array.from(new Set(labels)),
        highlighted: root.querySelectorAll('.md-code-block .hljs-keyword').length,
        inlineCode: [style('.md-code-inline').fontSize, style('.md-code-inline').borderRadius],
        codeBlockBackground: style('.md-code-block').backgroundColor,
        thinking: [style('.md-thinking').whiteSpace, root.querySelector('.md-thinking')!.querySelectorAll('*').length],
        diagrams: root.querySelectorAll('.md-mermaid[data-state="done"] svg').length,
        diagramText: root.querySelector('.md-mermaid svg')?.textContent ?? '',
        diagramIds: Array.from(root.querySelectorAll('.md-mermaid svg')).map((svg) => svg.id),
        diagramWidths: Array.from(root.querySelectorAll<SVGSVGElement>('.md-mermaid svg')).map((svg) => svg.getBoundingClientRect().width),
        brokenFallback: Array.from(root.querySelectorAll('.md-code-block'))
          .filter((block) => block.querySelector('.md-code-lang')?.textContent === 'mermaid')
          .map((block) => block.querySelector('code')!.textContent),
        pendingBoxes: root.querySelectorAll('.md-mermaid').length,
        taskBoxes: root.querySelectorAll('input[type="checkbox"][disabled]').length,
        priceText: root.textContent!.includes('价格从 $5 降到 $3'),
      };
    });

    expect(mermaidLoadedEarly).toBe(false);
    expect(harness.requests.some((url) => /mermaid\.core/.test(url))).toBe(true);
    expect(facts.fontSize).toBe('16px');
    expect(facts.lineHeight).toBe('28px');
    expect(facts.h1.slice(0, 2)).toEqual(['24px', '600']);
    expect(facts.h1[2]).toContain('Noto Serif SC');
    expect(facts.h2).toBe('21px');
    expect(facts.katex).toBeGreaterThan(100);
    expect(facts.katexErrors).toBe(0);
    expect(facts.displayOverflow).toBe('auto');
    expect(facts.labelTransform).toBe('uppercase');
    expect(facts.katexFontLoaded).toBe(true);
    expect(harness.requests.some((url) => /KaTeX_Main-Regular-[\w-]+\.woff2$/.test(url))).toBe(true);
    expect(facts.tableWidth).toBe(facts.rootWidth);
    expect(facts.cellPadding).toBe('5px 8px');
    expect(facts.collapse).toBe('collapse');
    expect(facts.labels).toEqual(expect.arrayContaining(['PYTHON', 'TS', 'BASH', 'JSON', 'MERMAID']));
    expect(facts.highlighted).toBeGreaterThan(20);
    expect(facts.inlineCode).toEqual(['14px', '4px']);
    expect(facts.codeBlockBackground).toBe('rgb(248, 247, 243)');
    expect(facts.thinking).toEqual(['pre-wrap', 0]);
    expect(facts.diagrams).toBe(1);
    expect(facts.diagramText).toContain('数据量 > 1e6?');
    expect(facts.diagramIds[0]).toMatch(/^mermaid-[0-9a-z]+$/);
    expect(facts.diagramWidths[0]).toBeLessThanOrEqual(facts.rootWidth);
    expect(facts.brokenFallback).toHaveLength(1);
    expect(facts.brokenFallback[0]).toContain('this is not mermaid');
    expect(facts.pendingBoxes).toBe(1);
    expect(facts.taskBoxes).toBe(12);
    expect(facts.priceText).toBe(true);
    expect(harness.foreignRequests()).toEqual([]);
    expect(harness.consoleErrors).toEqual([]);

    await page.screenshot({ path: `${shots}preview-top.png` });
    await page.locator('.md-mermaid').first().scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${shots}preview-diagram.png` });
    await page.locator('.md-code-block', { hasText: 'this is not mermaid' }).scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${shots}preview-broken-diagram.png` });
    await page.screenshot({ path: `${shots}preview-full.png`, fullPage: true });
    await page.context().close();
  });

  it('puts the blocks in sections skipped far from the view, looking exactly as without them', async () => {
    const harness = await openHarness(browser);
    const { page } = harness;
    await page.evaluate(() => window.harness.show(window.harness.longAnswer(20)));
    await page.evaluate(() => window.harness.diagramsSettled());
    const facts = await page.evaluate(() => {
      const root = document.querySelector('.md-preview') as HTMLElement;
      const boxes = Array.from(root.shadowRoot?.querySelectorAll<HTMLElement>('.section') ?? []);
      const assigned = boxes.flatMap((box) => box.querySelector('slot')!.assignedNodes());
      const shown = Array.from(root.childNodes).filter((node) => node.nodeType === 1 || node.nodeType === 3);
      const firstBlocks = boxes.slice(1).map((box) => box.querySelector('slot')!.assignedElements()[0]!);

      // The same blocks in a root without sections, each skipped on its own as before. Both are
      // laid out whole, with the containment they have when shown near the view.
      const plain = document.createElement('div');
      plain.className = 'md-preview';
      plain.style.width = `${root.clientWidth}px`;
      plain.innerHTML = root.innerHTML;
      root.after(plain);
      const shownWhole = document.createElement('style');
      shownWhole.textContent = '.md-preview > * { content-visibility: visible !important; contain: layout style paint; }';
      document.head.append(shownWhole);
      const sectionsWhole = document.createElement('style');
      sectionsWhole.textContent = '.section { content-visibility: visible !important; contain: layout style paint; }';
      root.shadowRoot!.append(sectionsWhole);
      const tops = (holder: HTMLElement) => {
        const origin = holder.getBoundingClientRect().top;
        return Array.from(holder.children, (block) => Math.round(block.getBoundingClientRect().top - origin));
      };
      const result = {
        sections: boxes.length,
        allAssignedInOrder: assigned.length === shown.length && assigned.every((node, i) => node === shown[i]),
        firstBlockMargins: firstBlocks.map((block) => getComputedStyle(block).marginTop),
        tops: tops(root),
        plainTops: tops(plain),
        height: root.getBoundingClientRect().height,
        plainHeight: plain.getBoundingClientRect().height,
      };
      plain.remove();
      shownWhole.remove();
      sectionsWhole.remove();
      return result;
    });
    expect(facts.sections).toBeGreaterThan(3);
    expect(facts.allAssignedInOrder).toBe(true);
    expect(new Set(facts.firstBlockMargins)).toEqual(new Set(['0px']));
    expect(facts.tops).toEqual(facts.plainTops);
    expect(facts.height).toBeCloseTo(facts.plainHeight, 0);
    expect(harness.consoleErrors).toEqual([]);
    await page.context().close();
  });

  it('keeps links inside the program and copies the article in two formats', async () => {
    const harness = await openHarness(browser);
    const { page } = harness;
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: harness.origin });
    await showLongAnswer(harness);
    const before = page.url();
    await page.locator('.md-preview a[href^="https://zh.wikipedia.org"]').first().click();
    await page.locator('.md-preview sup.footnote-ref a').first().click();
    expect(page.url()).toBe(before);
    expect(await page.evaluate(() => window.harness.openedLinks)).toEqual([expect.stringContaining('https://zh.wikipedia.org/wiki/')]);

    await page.locator('.md-preview').click({ position: { x: 5, y: 5 } });
    await page.evaluate(() => window.harness.copyForWeChat());
    const copied = await page.evaluate(async () => {
      const [item] = await navigator.clipboard.read();
      const read = async (type: string) => (await item!.getType(type)).text();
      return { types: item!.types, html: await read('text/html'), plain: await read('text/plain') };
    });
    expect(copied.types).toEqual(expect.arrayContaining(['text/html', 'text/plain']));
    // Chromium rewrites style values when it reads html back, so the check is loose.
    expect(copied.html.startsWith('<section style="')).toBe(true);
    expect(copied.html.includes('font-size: 15px; line-height: 1.75; color: rgb(43, 43, 43);')).toBe(true);
    expect(copied.html.includes('<h1 style="margin: 26px 0px 16px;')).toBe(true);
    expect(copied.html.includes('<span style="display: inline;">')).toBe(true);
    expect(copied.plain).toContain('三种排序算法的比较');
    expect(copied.plain).not.toMatch(/<[a-z]/);
    expect(harness.foreignRequests()).toEqual([]);
    await page.context().close();
  });

  it('stays responsive on a 5 MB answer and drops it when the text changes', async () => {
    const harness = await openHarness(browser);
    const { page } = harness;
    const started = await page.evaluate(() => {
      const t = performance.now();
      window.harness.show(window.harness.answerOfSize(5 * 1024 * 1024));
      const root = document.querySelector('.md-preview')!;
      return { firstSliceMs: performance.now() - t, blocks: root.children.length, rendering: window.harness.isRendering() };
    });
    // The first blocks are there, the rest is still arriving, and the page answers meanwhile.
    expect(started.blocks).toBeGreaterThan(0);
    expect(started.rendering).toBe(true);
    expect(await page.evaluate(() => window.harness.isRendering())).toBe(true);
    console.log(`5 MB answer: first slice shown after ${Math.round(started.firstSliceMs)} ms`);

    await page.evaluate(() => window.harness.show('# 新的文本\n\n只剩这一段。'));
    await page.evaluate(() => window.harness.diagramsSettled());
    await page.waitForTimeout(300);
    const after = await page.evaluate(() => document.querySelector('.md-preview')!.textContent!.replace(/\s/g, ''));
    expect(after).toBe('新的文本只剩这一段。');
    await page.context().close();
  });

  it('shows bad input whole: unbalanced math, a huge table, deep lists, a broken diagram', async () => {
    const harness = await openHarness(browser);
    const { page } = harness;
    const result = await page.evaluate(async () => {
      const text =
        '$\\left( x$ and \\(\\frac{1}{\\) and $$\\sqrt{$$\n\n' +
        '$a '.repeat(20000) +
        '\n\n$$\n\\frac{1}{\n\n| a | b | c |\n|---|---|---|\n' +
        '| x | $y$ | `z` |\n'.repeat(20000) +
        '\n' +
        Array.from({ length: 300 }, (_, i) => '  '.repeat(i) + '- level ' + i).join('\n') +
        '\n\n```mermaid\nnot a diagram at all\n```\n\nthe end';
      window.harness.show(text);
      await window.harness.diagramsSettled();
      const root = document.querySelector('.md-preview')!;
      return {
        cells: root.querySelectorAll('td').length,
        katexErrors: root.querySelectorAll('.katex-error').length,
        levels: root.querySelectorAll('li').length,
        fallback: Array.from(root.querySelectorAll('.md-code-block')).some(
          (block) => block.querySelector('.md-code-lang')?.textContent === 'mermaid' && block.textContent!.includes('not a diagram at all'),
        ),
        lastText: root.lastElementChild!.textContent,
      };
    });
    expect(result.cells).toBe(60000);
    expect(result.katexErrors).toBeGreaterThanOrEqual(3);
    expect(result.levels).toBe(300);
    expect(result.fallback).toBe(true);
    expect(result.lastText).toBe('the end');
    expect(harness.consoleErrors).toEqual([]);
    await page.context().close();
  }, 300_000);
});
