import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { ChunkMarkupCache } from '../ui/preview/chunk-cache';
import type { DiagramLoader } from '../ui/preview/mermaid-diagrams';
import { renderMermaidDiagrams } from '../ui/preview/mermaid-diagrams';
import { finishPreview, PREVIEW_COMPLETE_EVENT, PreviewGoneError, whenPreviewComplete } from '../ui/preview/preview-completion';
import { nextTask } from '../ui/preview/next-task';
import { PreviewSession } from '../ui/preview/preview-session';
import { PreviewSections } from '../ui/preview/preview-sections';
import { renderPreviewMarkup } from '../ui/preview/render-preview';
import { MARKDOWN_FIXTURES } from './support/markdown-fixtures';

/** Draws every diagram as a small SVG naming its source, the same each time. */
const fakeDiagrams: DiagramLoader = async () => ({
  render: async (_id, source) => {
    if (source.includes('broken')) throw new Error('parse error');
    return { svg: `<svg xmlns="http://www.w3.org/2000/svg"><text>${source.length}</text></svg>` };
  },
});

/** Paragraphs with distinct formulas: far more than the first task shows. */
function longText(paragraphs: number, tag = 'P'): string {
  return Array.from({ length: paragraphs }, (_, i) => `${tag} ${i} with $x_{${i}}^{${i}} + \\frac{${i}}{y}$ and \`code\`.`).join('\n\n');
}

// The test DOM cannot run the SVG sanitiser (see preview-mermaid.test.ts): drawings are taken as they are.
function parseSvg(svg: string): DocumentFragment {
  const template = document.createElement('template');
  template.innerHTML = svg;
  return template.content;
}

const diagrams = { loadDiagrams: fakeDiagrams, sanitiseDiagram: parseSvg };

const PENDING = '[data-pending-math], [data-pending-code]';
const roots: HTMLElement[] = [];

function newRoot(): HTMLElement {
  const root = document.createElement('div');
  root.className = 'md-preview';
  document.body.append(root);
  roots.push(root);
  return root;
}

/** Every block of the root is in exactly one of its sections, in order. */
function expectSectionsToCover(root: HTMLElement): void {
  const shown = Array.from(root.childNodes).filter((node) => node.nodeType === 1 || node.nodeType === 3);
  expect(PreviewSections.of(root).groups.flat()).toEqual(shown);
}

async function settled(root: HTMLElement): Promise<void> {
  await finishPreview(root);
}

/** A first task that shows a few paragraphs finished and then, for a while, chunks left as source. */
const SMALL_FIRST_SCREEN = { sourceChars: 200, taskMs: 300 };

beforeAll(() => {
  // KaTeX's first formula costs far more than the others; it is not what these tests look at.
  renderPreviewMarkup('$x$');
});

afterEach(() => {
  for (const root of roots.splice(0)) root.remove();
});

describe('PreviewSession', () => {
  it.each(MARKDOWN_FIXTURES)('ends with the markup of the whole text rendered at once: %s', async (_name, text) => {
    const whole = newRoot();
    whole.innerHTML = renderPreviewMarkup(text);
    await renderMermaidDiagrams(whole, () => true, fakeDiagrams, parseSvg);

    const root = newRoot();
    const session = new PreviewSession(root, text, { cache: new ChunkMarkupCache(), ...diagrams });
    await settled(root);
    expect(root.innerHTML).toBe(whole.innerHTML);
    expectSectionsToCover(root);
    session.stop();
  });

  it('shows the first screen finished at once and the rest left as source, finished in later tasks', async () => {
    const root = newRoot();
    root.innerHTML = '<p>old</p>';
    const completeEvents = vi.fn();
    root.addEventListener(PREVIEW_COMPLETE_EVENT, completeEvents);
    new PreviewSession(root, longText(300), { cache: new ChunkMarkupCache(), firstScreen: SMALL_FIRST_SCREEN });

    expect(root.textContent).not.toContain('old');
    expect(root.getAttribute('data-rendering')).toBe('true');
    const first = root.querySelector('p')!;
    expect(first.querySelector('.katex')).not.toBeNull();
    expect(first.querySelector(PENDING)).toBeNull();
    expect(root.querySelector(PENDING)).not.toBeNull();

    await whenPreviewComplete(root);
    expect(Array.from(root.querySelectorAll('p')).map((p) => p.textContent!.slice(0, 6))).toEqual(
      Array.from({ length: 300 }, (_, i) => `P ${i} with`.slice(0, 6)),
    );
    expect(root.querySelector(PENDING)).toBeNull();
    expect(root.querySelectorAll('.katex')).toHaveLength(300);
    expect(root.hasAttribute('data-rendering')).toBe(false);
    expect(completeEvents).toHaveBeenCalledTimes(1);
  }, 60_000);

  it('stops when the preview moves on', async () => {
    const root = newRoot();
    const session = new PreviewSession(root, longText(300), { cache: new ChunkMarkupCache(), firstScreen: SMALL_FIRST_SCREEN });
    const shown = root.children.length;
    session.stop();
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(root.children.length).toBe(shown);
    expect(root.hasAttribute('data-rendering')).toBe(false);
  });

  it('lets a waiter fail when the preview is removed mid-render', async () => {
    const root = newRoot();
    const session = new PreviewSession(root, longText(300), { cache: new ChunkMarkupCache(), firstScreen: SMALL_FIRST_SCREEN });
    const waiting = whenPreviewComplete(root);
    session.stop();
    root.remove();
    await expect(waiting).rejects.toBeInstanceOf(PreviewGoneError);
  });

  it('lets a waiter follow the new render when the text changes mid-render', async () => {
    const root = newRoot();
    const first = new PreviewSession(root, longText(300), { cache: new ChunkMarkupCache(), firstScreen: SMALL_FIRST_SCREEN });
    const waiting = whenPreviewComplete(root);
    first.stop();
    new PreviewSession(root, longText(6, 'Q'), { previous: first, cache: new ChunkMarkupCache() });
    await expect(waiting).resolves.toBeUndefined();
    expect(root.querySelectorAll('p')).toHaveLength(6);
    expect(root.textContent).not.toContain('P 0');
  });

  it('completes at once for an empty text', async () => {
    const root = newRoot();
    new PreviewSession(root, '');
    expect(root.hasAttribute('data-rendering')).toBe(false);
    await expect(whenPreviewComplete(root)).resolves.toBeUndefined();
  });

  it('after an edit keeps the nodes of unchanged chunks and renders only the changed one', async () => {
    const root = newRoot();
    const cache = new ChunkMarkupCache();
    const text = longText(150);
    const first = new PreviewSession(root, text, { cache });
    await settled(root);
    const before = Array.from(root.children);
    const edited = text.replace('P 100 with', 'P 100 changed, with');
    first.stop();
    const second = new PreviewSession(root, edited, { previous: first, cache });
    await settled(root);
    const after = Array.from(root.children);
    expect(after).toHaveLength(150);
    expectSectionsToCover(root);
    const renewed = after.filter((element, i) => element !== before[i]);
    expect(renewed).toHaveLength(1);
    expect(renewed[0]!.textContent).toContain('P 100 changed');
    second.stop();
  }, 60_000);

  it('takes finished markup from the cache for a text shown before', async () => {
    const cache = new ChunkMarkupCache();
    const text = longText(150);
    const first = newRoot();
    new PreviewSession(first, text, { cache });
    await settled(first);

    const again = newRoot();
    new PreviewSession(again, text, { cache });
    await new Promise((resolve) => setTimeout(resolve, 0));
    // Whatever has arrived came finished: nothing was left for later.
    expect(again.querySelectorAll('p').length).toBeGreaterThan(0);
    expect(again.querySelector(PENDING)).toBeNull();
    await settled(again);
    expect(again.innerHTML).toBe(first.innerHTML);
  }, 60_000);

  it.each([
    ['in a shadow tree', true],
    ['without one', false],
  ])('finishes the blocks of sections coming near the view before the others (sections %s)', async (_name, shadow) => {
    let report: (entries: Partial<IntersectionObserverEntry>[]) => void = () => {};
    const observed: Element[] = [];
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(callback: (entries: Partial<IntersectionObserverEntry>[]) => void) {
          report = callback;
        }
        observe(target: Element) {
          observed.push(target);
        }
        unobserve() {}
        disconnect() {}
      },
    );
    try {
      const root = newRoot();
      new PreviewSession(root, longText(300), { cache: new ChunkMarkupCache(), firstScreen: SMALL_FIRST_SCREEN, sections: { shadow } });
      const sections = PreviewSections.of(root);
      const aTaskLater = () => new Promise<void>((resolve) => nextTask(resolve)); // after the task queued before it
      while (sections.groups.length < 4) await aTaskLater();
      const pendingIn = (nodes: readonly ChildNode[]) => nodes.some((node) => node.nodeType === 1 && (node as Element).querySelector(PENDING));
      const far = [...sections.groups.at(-1)!]; // the section grows as the preview fills in
      const middle = [...sections.groups[Math.floor(sections.groups.length / 2)]!];
      expect(pendingIn(far)).toBe(true);
      // The section's box, or without a shadow tree, each of its blocks.
      const targets = shadow ? [observed.at(-1)!] : far.filter((node) => node.nodeType === 1);
      report(targets.map((target) => ({ target: target as Element, isIntersecting: true })));
      // A section's worth of formulas takes a few short tasks.
      for (let task = 0; task < 30 && pendingIn(far); task++) await aTaskLater();
      expect(pendingIn(far)).toBe(false);
      expect(far.some((node) => node.nodeType === 1 && (node as Element).querySelector('.katex'))).toBe(true);
      expect(pendingIn(middle)).toBe(true);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('keeps the end of a very long answer outside the page until the reader nears it or the text is parsed', async () => {
    let report: (entries: Partial<IntersectionObserverEntry>[]) => void = () => {};
    const observed: Element[] = [];
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(callback: (entries: Partial<IntersectionObserverEntry>[]) => void) {
          report = callback;
        }
        observe(target: Element) {
          observed.push(target);
        }
        unobserve() {}
        disconnect() {}
      },
    );
    try {
      const root = newRoot();
      // Plain paragraphs: many chunks, cheap to render, and enough of them that parsing the rest
      // outlasts the wait below for the page to stop growing.
      const text = Array.from({ length: 30_000 }, (_, i) => `Paragraph ${i}.`).join('\n\n');
      new PreviewSession(root, text, { cache: new ChunkMarkupCache(), sections: { shadow: true } });
      const aTaskLater = () => new Promise<void>((resolve) => nextTask(resolve));
      // The page stops growing well before the text is parsed...
      for (let unchanged = 0, before = -1; unchanged < 40 && root.hasAttribute('data-rendering'); ) {
        unchanged = root.childNodes.length === before ? unchanged + 1 : 0;
        before = root.childNodes.length;
        await aTaskLater();
      }
      const heldAt = root.childNodes.length;
      expect(root.hasAttribute('data-rendering')).toBe(true);
      expect(heldAt).toBeLessThan(2 * 30_000 - 1);
      // ...grows again once the reader nears its end...
      report([{ target: observed.at(-1)!, isIntersecting: true }]);
      for (let task = 0; task < 20 && root.childNodes.length === heldAt; task++) await aTaskLater();
      expect(root.childNodes.length).toBeGreaterThan(heldAt);
      expect(root.hasAttribute('data-rendering')).toBe(true);
      // ...and holds everything once complete.
      await whenPreviewComplete(root);
      expect(root.querySelectorAll('p')).toHaveLength(30_000);
      expect(root.lastElementChild!.textContent).toBe('Paragraph 29999.');
    } finally {
      vi.unstubAllGlobals();
    }
  }, 120_000);

  it('lets the held end of a very long answer into the page a part at a time once the text is parsed', async () => {
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        observe() {}
        unobserve() {}
        disconnect() {}
      },
    );
    try {
      const root = newRoot();
      const text = Array.from({ length: 10_000 }, (_, i) => `Paragraph ${i}.`).join('\n\n');
      new PreviewSession(root, text, { cache: new ChunkMarkupCache(), sections: { shadow: true } });
      const grownBy: number[] = [];
      for (let before = root.childNodes.length; root.hasAttribute('data-rendering'); ) {
        await new Promise<void>((resolve) => nextTask(resolve));
        grownBy.push(root.childNodes.length - before);
        before = root.childNodes.length;
      }
      const held = grownBy.slice(grownBy.lastIndexOf(0) + 1);
      // The end the page held back (a paragraph and a line break each) came in several tasks...
      expect(held.reduce((sum, growth) => sum + growth, 0)).toBeGreaterThan(2 * 1000);
      expect(Math.max(...held)).toBeLessThanOrEqual(1000);
      // ...and all of it, in order.
      expect(root.querySelectorAll('p')).toHaveLength(10_000);
      expect(root.lastElementChild!.textContent).toBe('Paragraph 9999.');
      expectSectionsToCover(root);
    } finally {
      vi.unstubAllGlobals();
    }
  }, 120_000);

  it('leaves the first screen as it is when a definition further on does not change it', async () => {
    const root = newRoot();
    const text = `See $x^2$ and [a link](https://example.com/).\n\n${longText(40)}\n\nCited[^n].\n\n[^n]: a note\n`;
    new PreviewSession(root, text, { cache: new ChunkMarkupCache(), firstScreen: { sourceChars: 10, taskMs: 0 } });
    const first = root.querySelector('p')!;
    expect(first.querySelector('.katex')).not.toBeNull();
    await whenPreviewComplete(root);
    expect(root.querySelector('p')).toBe(first);
    expect(root.innerHTML).toBe(renderPreviewMarkup(text));
  });

  it('enters the footnote section a few notes at a time, complete, in order and as the whole render has it', async () => {
    const notes = 23;
    const cited = Array.from({ length: notes }, (_, i) => `Claim ${i}[^n${i}].`).join('\n\n');
    const definitions = Array.from({ length: notes }, (_, i) => `[^n${i}]: Note ${i}, with $z_{${i}}$ and \`c${i}\`.`).join('\n\n');
    const text = `${longText(30)}\n\n${cited}\n\n\`\`\`mermaid\ngraph TD\nA-->B\n\`\`\`\n\n${definitions}\n`;
    const whole = newRoot();
    whole.innerHTML = renderPreviewMarkup(text);
    await renderMermaidDiagrams(whole, () => true, fakeDiagrams, parseSvg);

    // Notes entering the section's list after it was shown (the section may still wait outside the page then).
    const entered: string[][] = [];
    const append = Element.prototype.append;
    const appends = vi.spyOn(Element.prototype, 'append').mockImplementation(function (this: Element, ...nodes: (Node | string)[]) {
      if (this.matches('ol.footnotes-list')) {
        const elements = nodes.flatMap((node) => (node instanceof DocumentFragment ? Array.from(node.children) : node instanceof Element ? [node] : []));
        entered.push(elements.map((element) => element.id));
      }
      append.apply(this, nodes);
    });
    const root = newRoot();
    try {
      new PreviewSession(root, text, { cache: new ChunkMarkupCache(), ...diagrams, firstScreen: SMALL_FIRST_SCREEN, notesPerPart: 4 });
      await settled(root);
    } finally {
      appends.mockRestore();
    }

    expect(root.innerHTML).toBe(whole.innerHTML);
    // The first four notes came with the section itself; the others in parts of four at the end of its list.
    expect(entered).toEqual(
      [[5, 6, 7, 8], [9, 10, 11, 12], [13, 14, 15, 16], [17, 18, 19, 20], [21, 22, 23]].map((ids) => ids.map((id) => `fn${id}`)),
    );
    expect(root.querySelectorAll('.footnotes')).toHaveLength(1);
  }, 60_000);

  it('stores no more finished markup than the cache holds, so the answer’s first chunks are still there for the next render', async () => {
    const cache = new ChunkMarkupCache(40_000);
    const stored = vi.spyOn(cache, 'set');
    const text = longText(150);
    new PreviewSession(newRoot(), text, { cache, firstScreen: SMALL_FIRST_SCREEN });
    await settled(roots[roots.length - 1]!);
    const sizes = stored.mock.calls.map(([key, markup]) => key.length + markup.length);
    expect(sizes.length).toBeGreaterThan(1);
    expect(sizes.length).toBeLessThan(150);
    expect(sizes.reduce((sum, size) => sum + size, 0)).toBeLessThanOrEqual(cache.limit);

    const looked = vi.spyOn(cache, 'get');
    const again = newRoot();
    new PreviewSession(again, text, { cache, firstScreen: SMALL_FIRST_SCREEN });
    expect(looked.mock.results[0]!.value).toBeDefined();
    await settled(again);
    expect(again.innerHTML).toBe(roots[roots.length - 2]!.innerHTML);
  }, 60_000);

  it('does not take a chunk from the cache when a reference definition it uses changed', async () => {
    const cache = new ChunkMarkupCache();
    const first = newRoot();
    new PreviewSession(first, 'See [the site][s].\n\n[s]: https://a.example/\n', { cache });
    await settled(first);
    const second = newRoot();
    new PreviewSession(second, 'See [the site][s].\n\n[s]: https://b.example/\n', { cache });
    await settled(second);
    expect(second.querySelector('a')!.getAttribute('href')).toBe('https://b.example/');
  });

  it('finishes everything before the selection is copied', async () => {
    const root = newRoot();
    new PreviewSession(root, longText(300), { cache: new ChunkMarkupCache(), firstScreen: SMALL_FIRST_SCREEN });
    expect(root.querySelector(PENDING)).not.toBeNull();
    root.dispatchEvent(new Event('copy', { bubbles: true }));
    expect(root.querySelector(PENDING)).toBeNull();
    expect(root.querySelectorAll('p')).toHaveLength(300);
    expect(root.hasAttribute('data-rendering')).toBe(false);
  }, 60_000);

  it('finishPreview finishes the work left and waits for the diagrams', async () => {
    const root = newRoot();
    const text = longText(300) + '\n\n```mermaid\ngraph TD\nA-->B\n```\n\n```mermaid\nbroken\n```\n';
    new PreviewSession(root, text, { cache: new ChunkMarkupCache(), ...diagrams, firstScreen: SMALL_FIRST_SCREEN });
    expect(root.querySelector(PENDING)).not.toBeNull();
    await finishPreview(root);
    expect(root.querySelector(PENDING)).toBeNull();
    expect(root.querySelectorAll('.md-mermaid[data-state="done"] svg')).toHaveLength(1);
    expect(root.querySelector('.md-mermaid[data-state="pending"], .md-mermaid[data-state="rendering"]')).toBeNull();
    expect(root.lastElementChild!.querySelector('.md-code-lang')!.textContent).toBe('mermaid');
  }, 60_000);
});
