import { describe, expect, it, vi } from 'vitest';
import { renderMermaidDiagrams as renderWithSanitiser, type DiagramLoader, type DiagramRenderer } from '../ui/preview/mermaid-diagrams';
import { renderMarkdown } from '../ui/preview/markdown-renderer';

function previewWith(text: string): HTMLElement {
  const root = document.createElement('div');
  root.innerHTML = renderMarkdown(text);
  document.body.append(root);
  return root;
}

// The test DOM cannot run the SVG sanitiser (its namespace handling differs from a browser's), so
// drawings are parsed as they are here; the real sanitiser is exercised in Chromium (web/e2e).
function parseSvg(svg: string): DocumentFragment {
  const template = document.createElement('template');
  template.innerHTML = svg;
  return template.content;
}

function renderMermaidDiagrams(root: Element, isCurrent: () => boolean, load: DiagramLoader) {
  return renderWithSanitiser(root, isCurrent, load, parseSvg);
}

const DIAGRAM = '```mermaid\ngraph TD\nA-->B\n```';
const SVG = '<svg xmlns="http://www.w3.org/2000/svg" id="x"><g><text>A</text></g></svg>';

describe('renderMermaidDiagrams', () => {
  it('replaces the box content with the drawing and passes an id of the expected form', async () => {
    const root = previewWith(DIAGRAM);
    const render = vi.fn<DiagramRenderer['render']>().mockResolvedValue({ svg: SVG });
    await renderMermaidDiagrams(root, () => true, async () => ({ render }));
    expect(render).toHaveBeenCalledWith(expect.stringMatching(/^mermaid-[0-9a-z]+$/), 'graph TD\nA-->B\n');
    const box = root.querySelector('.md-mermaid')!;
    expect(box.getAttribute('data-state')).toBe('done');
    expect(box.querySelector('svg text')!.textContent).toBe('A');
    expect(box.querySelector('.md-mermaid-source')).toBeNull();
  });

  it.each([
    ['rendering fails', async () => ({ render: () => Promise.reject(new Error('Parse error')) })],
    ['the library fails to load', () => Promise.reject(new Error('chunk missing'))],
    ['the drawing is empty', async () => ({ render: async () => ({ svg: '<p>no svg</p>' }) })],
  ])('falls back to a labelled source block when %s', async (_case, load) => {
    const root = previewWith('before\n\n' + '```mermaid\ngraph TD\nA-- broken\n```' + '\n\nafter');
    await renderMermaidDiagrams(root, () => true, load as () => Promise<DiagramRenderer>);
    expect(root.querySelector('.md-mermaid')).toBeNull();
    const block = root.querySelector('.md-code-block')!;
    expect(block.querySelector('.md-code-lang')!.textContent).toBe('mermaid');
    expect(block.querySelector('pre code')!.textContent).toBe('graph TD\nA-- broken');
    expect(root.textContent).toContain('before');
    expect(root.textContent).toContain('after');
  });

  it('discards a result that arrives after the preview moved on', async () => {
    const root = previewWith(DIAGRAM);
    let current = true;
    let finish!: (value: { svg: string }) => void;
    const pending = renderMermaidDiagrams(root, () => current, async () => ({
      render: () => new Promise((resolve) => (finish = resolve)),
    }));
    await vi.waitFor(() => expect(finish).toBeTypeOf('function'));
    current = false;
    finish({ svg: SVG });
    await pending;
    expect(root.querySelector('svg')).toBeNull();
    expect(root.querySelector('.md-mermaid-source')).not.toBeNull();
  });

  it('draws several diagrams one after the other', async () => {
    const root = previewWith(DIAGRAM + '\n\n' + DIAGRAM.replace('A-->B', 'C-->D'));
    const sources: string[] = [];
    await renderMermaidDiagrams(root, () => true, async () => ({
      render: async (_id, source) => {
        sources.push(source);
        return { svg: SVG };
      },
    }));
    expect(sources).toEqual(['graph TD\nA-->B\n', 'graph TD\nC-->D\n']);
    expect(root.querySelectorAll('.md-mermaid[data-state="done"] svg')).toHaveLength(2);
  });
});
