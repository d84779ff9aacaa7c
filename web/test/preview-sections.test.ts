import { afterEach, describe, expect, it, vi } from 'vitest';
import { PreviewSections, SECTIONED_ATTRIBUTE } from '../ui/preview/preview-sections';

const roots: HTMLElement[] = [];

/** The preview's rule that matters here: headings and rules have a top margin, other blocks none. */
const style = document.createElement('style');
style.textContent = '.md-preview h2, .md-preview hr { margin: 1.2em 0 0.6em; } .md-preview p { margin: 0 0 1em; }';
document.head.append(style);

function newRoot(markup = ''): HTMLElement {
  const root = document.createElement('div');
  root.className = 'md-preview';
  root.innerHTML = markup;
  document.body.append(root);
  roots.push(root);
  return root;
}

function paragraphs(count: number, tag = 'p'): string {
  return Array.from({ length: count }, (_, i) => `<${tag}>${tag} ${i}</${tag}>\n`).join('');
}

function fragmentOf(markup: string): DocumentFragment {
  const template = document.createElement('template');
  template.innerHTML = markup;
  return template.content;
}

/** Every rendered child of the root is in exactly one section, in the root's order. */
function expectSectionsToCover(root: HTMLElement, sections: PreviewSections): void {
  const shown = Array.from(root.childNodes).filter((node) => node.nodeType === 1 || node.nodeType === 3);
  expect(sections.groups.flat()).toEqual(shown);
  expect(sections.groups.every((group) => group.length > 0)).toBe(true);
}

afterEach(() => {
  for (const root of roots.splice(0)) root.remove();
  vi.unstubAllGlobals();
});

describe.each([
  ['in a shadow tree', true],
  ['without one', false],
])('preview sections %s', (_name, shadow) => {
  it('hold the blocks already in the root and those added later, in order', async () => {
    const root = newRoot(paragraphs(10));
    const sections = PreviewSections.of(root, { shadow });
    expect(sections.hasShadow).toBe(shadow);
    expect(root.hasAttribute(SECTIONED_ATTRIBUTE)).toBe(shadow);
    root.append(fragmentOf(paragraphs(500)));
    await Promise.resolve(); // picked up before the next frame without being asked
    expectSectionsToCover(root, sections);
    expect(sections.groups.length).toBeGreaterThan(5);
    expect(Math.max(...sections.groups.map((group) => group.length))).toBeLessThanOrEqual(100);
  });

  it.each<[string, (root: HTMLElement) => void]>([
    ['blocks inserted in the middle', (root) => root.insertBefore(fragmentOf(paragraphs(30, 'h2')), root.childNodes[301]!)],
    ['many blocks inserted in the middle', (root) => root.insertBefore(fragmentOf(paragraphs(900)), root.childNodes[151]!)],
    ['blocks inserted at the start', (root) => root.prepend(fragmentOf(paragraphs(5)))],
    ['blocks removed', (root) => Array.from(root.childNodes).slice(100, 400).forEach((node) => node.remove())],
    ['a block replaced by others', (root) => root.children[120]!.replaceWith(fragmentOf('<pre>a</pre>\n<pre>b</pre>'))],
    ['a block moved', (root) => root.append(root.children[3]!)],
    ['everything replaced', (root) => root.replaceChildren(fragmentOf(paragraphs(7)))],
    ['everything removed', (root) => root.replaceChildren()],
  ])('follow %s', (_change, change) => {
    const root = newRoot();
    const sections = PreviewSections.of(root, { shadow });
    root.append(fragmentOf(paragraphs(300)));
    sections.flush();
    change(root);
    sections.flush();
    expectSectionsToCover(root, sections);
  });

  it('are the same for every render of the root', () => {
    const root = newRoot();
    expect(PreviewSections.of(root, { shadow })).toBe(PreviewSections.of(root, { shadow: !shadow }));
  });
});

describe('preview sections in a shadow tree', () => {
  it('start only before a block without a top margin, where no margins would collapse across the edge', () => {
    const root = newRoot();
    const sections = PreviewSections.of(root, { shadow: true });
    // Headings then paragraphs, the headings where a section would otherwise start.
    const markup = Array.from({ length: 40 }, () => paragraphs(38) + '<h2>h</h2>\n<hr>\n<h2>h</h2>\n').join('');
    root.append(fragmentOf(markup));
    sections.flush();
    expectSectionsToCover(root, sections);
    const firsts = sections.groups.slice(1).map((group) => group[0] as Element);
    expect(firsts.length).toBeGreaterThan(10);
    expect(firsts.every((first) => first.localName === 'p')).toBe(true);
  });

  it('fall back to plain sections when the root has a shadow tree of its own', () => {
    const root = newRoot(paragraphs(3));
    root.attachShadow({ mode: 'open' });
    const sections = PreviewSections.of(root);
    expect(sections.hasShadow).toBe(false);
    expectSectionsToCover(root, sections);
  });

  it('report the blocks of sections coming near the view, and blocks added to them later', () => {
    const observers: { callback: (entries: Partial<IntersectionObserverEntry>[]) => void; targets: Set<Element> }[] = [];
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        private readonly targets = new Set<Element>();
        constructor(callback: (entries: Partial<IntersectionObserverEntry>[]) => void) {
          observers.push({ callback, targets: this.targets });
        }
        observe(target: Element) {
          this.targets.add(target);
        }
        unobserve(target: Element) {
          this.targets.delete(target);
        }
        disconnect() {
          this.targets.clear();
        }
      },
    );
    // The last section is not full: a block added at the end joins it.
    const root = newRoot(paragraphs(190));
    const sections = PreviewSections.of(root, { shadow: true });
    const reports: [string[], boolean][] = [];
    const listener = (nodes: readonly ChildNode[], near: boolean) =>
      reports.push([nodes.filter((node) => node.nodeType === 1).map((node) => node.textContent!), near]);
    sections.watch(listener);
    const { callback, targets } = observers[0]!;
    // One observed target for each section, not one for each block.
    expect(targets.size).toBe(sections.groups.length);
    const last = Array.from(targets).at(-1)!;
    callback([{ target: last, isIntersecting: true }]);
    const lastBlocks = sections.groups.at(-1)!.filter((node) => node.nodeType === 1).map((node) => node.textContent);
    expect(reports).toEqual([[lastBlocks, true]]);

    root.append(fragmentOf('<p>late</p>'));
    sections.flush();
    expect(reports.at(-1)).toEqual([['late'], true]);

    callback([{ target: last, isIntersecting: false }]);
    expect(reports.at(-1)![1]).toBe(false);
    sections.unwatch(listener);
    expect(targets.size).toBe(0);
    root.append(fragmentOf('<p>unheard</p>'));
    sections.flush();
    expect(reports.flatMap(([nodes]) => nodes)).not.toContain('unheard');
  });
});
