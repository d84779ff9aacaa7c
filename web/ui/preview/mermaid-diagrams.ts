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
  htmlLabels: true,
  // The library measures HTML labels in the live page before the drawing is handed back, so anything
  // in a label that would load (an image, a styled background, a link) is removed when the library
  // cleans the label, not only afterwards.
  dompurifyConfig: {
    FORBID_TAGS: ['style', 'img', 'image', 'picture', 'source', 'video', 'audio', 'track', 'iframe', 'object', 'embed', 'link', 'svg', 'math', 'form', 'input'],
    FORBID_ATTR: ['src', 'srcset', 'href', 'xlink:href', 'style', 'background', 'poster', 'action', 'formaction', 'ping'],
  },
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
    'dompurifyConfig',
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

const OUTSIDE_CSS_REFERENCE = /url\(\s*['"]?(?!#)|@import/i;
const ADDRESS_ATTRIBUTE = /^(?:href|xlink:href|src|srcset|poster|background|action|formaction|data|ping)$/i;
const EMBEDDED_RASTER = /^data:image\/(?:png|jpe?g|gif|webp);/i;

/** Addresses may only point inside the drawing ("#id") or embed a raster image; styles may not fetch. */
function isSafeAttribute(name: string, value: string): boolean {
  if (OUTSIDE_CSS_REFERENCE.test(value)) return false;
  if (!ADDRESS_ATTRIBUTE.test(name)) return true;
  const trimmed = value.trim();
  return trimmed.startsWith('#') || (/^src$/i.test(name) && EMBEDDED_RASTER.test(trimmed));
}

/** Anything in the drawing that could run script or address something outside it is removed. */
export function sanitiseSvg(svg: string): DocumentFragment {
  const clean = DOMPurify.sanitize(svg, {
    USE_PROFILES: { svg: true, svgFilters: true, html: true },
    ADD_TAGS: ['foreignObject'],
    HTML_INTEGRATION_POINTS: { foreignobject: true },
    FORBID_TAGS: ['image', 'a', 'script', 'iframe', 'object', 'embed'],
  });
  // Parsed into a template, whose content is inert: nothing in it loads while it is checked.
  const template = document.createElement('template');
  template.innerHTML = clean;
  const fragment = template.content;
  for (const element of Array.from(fragment.querySelectorAll('*'))) {
    for (const attribute of Array.from(element.attributes)) {
      if (!isSafeAttribute(attribute.name, attribute.value)) element.removeAttribute(attribute.name);
    }
    if (element.localName === 'img' && !element.hasAttribute('src')) {
      element.remove();
      continue;
    }
    if (element.localName === 'style' && OUTSIDE_CSS_REFERENCE.test(element.textContent ?? '')) {
      element.textContent = (element.textContent ?? '').replace(/@import[^;]*;?|url\(\s*['"]?(?!#)[^)]*\)/gi, 'none');
    }
  }
  return fragment;
}

/** The box becomes a code block of its source; the nodes that took its place are returned. */
function replaceWithSourceBlock(box: Element, source: string): ChildNode[] {
  const template = box.ownerDocument.createElement('template');
  template.innerHTML = codeBlockMarkup(source, 'mermaid');
  const replacement = Array.from(template.content.childNodes);
  box.replaceWith(template.content);
  return replacement;
}

/**
 * Draws one pending diagram box. `isCurrent` tells whether the preview still shows the text the
 * box came from. Resolves with the nodes that replaced the box when it fell back to a code block,
 * otherwise with null.
 */
export async function drawDiagram(
  box: Element,
  isCurrent: () => boolean,
  load: DiagramLoader = loadMermaid,
  sanitise: (svg: string) => DocumentFragment = sanitiseSvg,
): Promise<ChildNode[] | null> {
  const source = box.querySelector('.md-mermaid-source')?.textContent ?? '';
  box.setAttribute('data-state', 'rendering');
  const id = diagramId();
  try {
    const renderer = await load();
    if (!isCurrent()) return null;
    const { svg } = await renderer.render(id, source);
    if (!isCurrent()) return null;
    const drawing = sanitise(svg);
    if (!drawing.querySelector('svg')) throw new Error('diagram produced no drawing');
    box.replaceChildren(drawing);
    box.setAttribute('data-state', 'done');
    return null;
  } catch {
    // The library may leave its scratch element behind when rendering fails.
    box.ownerDocument.getElementById('d' + id)?.remove();
    if (!isCurrent()) return null;
    return replaceWithSourceBlock(box, source);
  }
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
    await drawDiagram(box, isCurrent, load, sanitise);
    if (!isCurrent()) return;
  }
}
