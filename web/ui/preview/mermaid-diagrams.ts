/**
 * Draws the preview's Mermaid boxes. The diagram library is large, so it is loaded only when the
 * first diagram appears. Sources come from the clipboard: the library runs with security level
 * "strict" (labels escaped, click handlers off), configuration directives in a diagram cannot
 * change its theme or styles, and the produced SVG is sanitised again before it enters the page.
 * A diagram that fails to load or render falls back to a code block of its source; a result that
 * arrives after the preview has moved on is dropped.
 */
import DOMPurify from 'dompurify';
import { codeBlockMarkup } from './code-markup';

export interface DiagramRenderer {
  render(id: string, source: string): Promise<{ svg: string }>;
}

export type DiagramLoader = () => Promise<DiagramRenderer>;

const MERMAID_SETTINGS = {
  startOnLoad: false,
  securityLevel: 'strict',
  theme: 'neutral',
  suppressErrorRendering: true,
  // Keys that a "%%{init: …}%%" directive inside a pasted diagram may not override.
  secure: [
    'secure',
    'securityLevel',
    'startOnLoad',
    'maxTextSize',
    'suppressErrorRendering',
    'maxEdges',
    'theme',
    'themeCSS',
    'themeVariables',
    'fontFamily',
    'altFontFamily',
    'darkMode',
    'htmlLabels',
  ],
} as const;

let loading: Promise<DiagramRenderer> | null = null;

/** Loads and configures the diagram library once; a failed load may be retried later. */
export const loadMermaid: DiagramLoader = () => {
  loading ??= import('mermaid').then(
    ({ default: mermaid }) => {
      mermaid.initialize(MERMAID_SETTINGS as unknown as Parameters<typeof mermaid.initialize>[0]);
      return mermaid;
    },
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
};

function diagramId(): string {
  return 'mermaid-' + Math.random().toString(36).slice(2, 12);
}

/** Anything in the drawing that could run script or address something outside it is removed. */
export function sanitiseSvg(svg: string): DocumentFragment {
  const fragment = DOMPurify.sanitize(svg, {
    USE_PROFILES: { svg: true, svgFilters: true, html: true },
    ADD_TAGS: ['foreignObject'],
    HTML_INTEGRATION_POINTS: { foreignobject: true },
    FORBID_TAGS: ['image', 'a', 'script', 'iframe', 'object', 'embed'],
    RETURN_DOM_FRAGMENT: true,
  }) as unknown as DocumentFragment;
  for (const element of Array.from(fragment.querySelectorAll('*'))) {
    for (const attribute of Array.from(element.attributes)) {
      const value = attribute.value;
      if (/url\(\s*['"]?(?!#)/i.test(value) || (/href$/i.test(attribute.name) && !value.startsWith('#'))) {
        element.removeAttribute(attribute.name);
      }
    }
    if (element.localName === 'style' && /url\(\s*['"]?(?!#)|@import/i.test(element.textContent ?? '')) {
      element.textContent = (element.textContent ?? '').replace(/@import[^;]*;?|url\(\s*['"]?(?!#)[^)]*\)/gi, 'none');
    }
  }
  return fragment;
}

function replaceWithSourceBlock(box: Element, source: string): void {
  const template = box.ownerDocument.createElement('template');
  template.innerHTML = codeBlockMarkup(source, 'mermaid');
  box.replaceWith(template.content);
}

/**
 * Renders every pending diagram box under `root`, one after the other. `isCurrent` tells whether
 * the preview still shows the text these boxes came from.
 */
export async function renderMermaidDiagrams(
  root: Element,
  isCurrent: () => boolean,
  load: DiagramLoader = loadMermaid,
  sanitise: (svg: string) => DocumentFragment = sanitiseSvg,
): Promise<void> {
  const boxes = Array.from(root.querySelectorAll('.md-mermaid[data-state="pending"]'));
  for (const box of boxes) {
    const source = box.querySelector('.md-mermaid-source')?.textContent ?? '';
    box.setAttribute('data-state', 'rendering');
    const id = diagramId();
    try {
      const renderer = await load();
      if (!isCurrent()) return;
      const { svg } = await renderer.render(id, source);
      if (!isCurrent()) return;
      const drawing = sanitise(svg);
      if (!drawing.querySelector('svg')) throw new Error('diagram produced no drawing');
      box.replaceChildren(drawing);
      box.setAttribute('data-state', 'done');
    } catch {
      // The library may leave its scratch element behind when rendering fails.
      box.ownerDocument.getElementById('d' + id)?.remove();
      if (!isCurrent()) return;
      replaceWithSourceBlock(box, source);
    }
  }
}
