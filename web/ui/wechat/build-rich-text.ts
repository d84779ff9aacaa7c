/**
 * Builds the self-contained rich text of the preview for a WeChat article: a clone of the preview
 * (the live one is never changed) with list items flattened, so the editor adds no blank lines, and
 * inline styles on every element, wrapped in one styled section.
 *
 * The editor keeps inline styles and drops style sheets, classes, ids and outside links, so
 * everything the preview draws through its style sheet is made self-contained first: formulas
 * become SVG pictures, code blocks and thinking boxes carry their line breaks and colours, links
 * and footnotes become numbered notes with a "参考链接" list, and no class or id is left.
 *
 * The clone is made in a separate, inert document: elements there load nothing, so remote image
 * placeholders can become real images for the article editor without the page fetching them.
 */
import { replaceFormulas } from './article-formulas';
import { rewriteCodeBlocks } from './article-code';
import { rewriteTaskCheckboxes, rewriteThinkingBoxes } from './article-quiet-blocks';
import { extractReferences } from './article-references';
import { loadMathJax, prepareFormulas, type FormulaTypesetter, type TypesetterFactory } from './formula-typesetter';
import {
  BLOCK_CODE_STYLE,
  BLOCK_TAGS,
  ELEMENT_STYLES,
  INLINE_CODE_STYLE,
  INLINE_WRAPPER_STYLE,
  WRAPPER_STYLE,
} from './article-styles';

export interface RichTextOptions {
  /**
   * Typesets a formula as SVG markup (see `prepareFormulas`). Without it every formula is shown
   * as its TeX, marked.
   */
  typesetFormula?: FormulaTypesetter | null;
}

const DIAGRAM_BOX_STYLE = 'margin: 0 0 16px; text-align: center; overflow-x: auto;';
const DIAGRAM_STYLE = 'max-width: 100%; height: auto;';

function inlineWrapper(doc: Document): HTMLSpanElement {
  const span = doc.createElement('span');
  span.setAttribute('style', INLINE_WRAPPER_STYLE);
  return span;
}

function isBlockNode(node: Node): boolean {
  return node.nodeType === Node.ELEMENT_NODE && BLOCK_TAGS.has((node as Element).localName.toLowerCase());
}

/** Paragraphs become inline spans, and each run of inline content gets one inline span. */
function flattenListItem(item: Element): void {
  const doc = item.ownerDocument;
  for (const child of Array.from(item.children)) {
    if (child.localName.toLowerCase() !== 'p') continue;
    const span = inlineWrapper(doc);
    span.append(...Array.from(child.childNodes));
    child.replaceWith(span);
  }
  let run: ChildNode[] = [];
  const wrapRun = () => {
    if (run.length === 0) return;
    const span = inlineWrapper(doc);
    run[0]!.before(span);
    span.append(...run);
    run = [];
  };
  for (const node of Array.from(item.childNodes)) {
    if (isBlockNode(node)) wrapRun();
    else run.push(node);
  }
  wrapRun();
}

function prependStyle(element: Element, style: string): void {
  const previous = element.getAttribute('style');
  element.setAttribute('style', previous ? `${style} ${previous}` : style);
}

/**
 * The root and every element below it in document order, without the inside of drawings: formula
 * pictures are finished already, and a diagram's labels are paragraphs sized by the diagram itself.
 */
function elementsOutsideDrawings(root: Element): Element[] {
  const elements: Element[] = [root];
  const walker = root.ownerDocument.createTreeWalker(root, 0x1 /* NodeFilter.SHOW_ELEMENT */, {
    acceptNode: (node) => ((node as Element).localName === 'svg' ? 2 /* FILTER_REJECT */ : 1 /* FILTER_ACCEPT */),
  });
  for (let node = walker.nextNode(); node; node = walker.nextNode()) elements.push(node as Element);
  return elements;
}

/** Every element from the root down (document order) gets its table style, code its code style. */
function applyInlineStyles(root: Element): void {
  for (const element of elementsOutsideDrawings(root)) {
    const tag = element.localName.toLowerCase();
    const tableStyle = ELEMENT_STYLES[tag];
    if (tableStyle) prependStyle(element, tableStyle);
    if (tag === 'code') {
      // The clone is detached, so any pre found above lies inside it.
      const insidePre = element.parentElement?.closest('pre') != null;
      prependStyle(element, insidePre ? BLOCK_CODE_STYLE : INLINE_CODE_STYLE);
    }
  }
}

/** Placeholders of remote images become images again: the article editor fetches them itself. */
function restoreRemoteImages(root: Element): void {
  for (const placeholder of Array.from(root.querySelectorAll('.md-image-remote[data-src]'))) {
    const image = root.ownerDocument.createElement('img');
    image.setAttribute('src', placeholder.getAttribute('data-src') ?? '');
    image.setAttribute('alt', placeholder.textContent ?? '');
    placeholder.replaceWith(image);
  }
}

/**
 * Diagram boxes become centred sections. A drawn diagram keeps its own SVG, whose internal style
 * sheet is scoped by the drawing's id: those ids and classes are left in place.
 */
function rewriteDiagramBoxes(root: Element): void {
  for (const box of Array.from(root.querySelectorAll('.md-mermaid'))) {
    const section = root.ownerDocument.createElement('section');
    section.setAttribute('style', DIAGRAM_BOX_STYLE);
    section.append(...Array.from(box.childNodes));
    box.replaceWith(section);
    const svg = section.querySelector(':scope > svg');
    if (svg) prependStyle(svg, DIAGRAM_STYLE);
  }
}

const PREVIEW_ATTRIBUTE = /^(?:class|id|data-.*|aria-hidden)$/i;

/**
 * The preview's classes, ids and data attributes mean nothing to the article editor. Drawings
 * keep theirs: formula pictures have none left, and a diagram's style sheet needs them.
 */
function removePreviewAttributes(root: Element): void {
  for (const element of elementsOutsideDrawings(root)) {
    for (const attribute of Array.from(element.attributes)) {
      if (PREVIEW_ATTRIBUTE.test(attribute.name)) element.removeAttribute(attribute.name);
    }
  }
}

/** The article markup for the preview element: one styled section holding the styled content. */
export function buildRichText(previewElement: Element, options: RichTextOptions = {}): string {
  const inert = previewElement.ownerDocument.implementation.createHTMLDocument('');
  const clone = inert.importNode(previewElement, true) as Element;
  restoreRemoteImages(clone);
  replaceFormulas(clone, options.typesetFormula ?? null);
  const references = extractReferences(clone);
  rewriteCodeBlocks(clone);
  rewriteThinkingBoxes(clone);
  rewriteTaskCheckboxes(clone);
  rewriteDiagramBoxes(clone);
  for (const item of Array.from(clone.querySelectorAll('li'))) flattenListItem(item);
  applyInlineStyles(clone);
  removePreviewAttributes(clone);
  const section = inert.createElement('section');
  section.setAttribute('style', WRAPPER_STYLE);
  section.append(...Array.from(clone.childNodes));
  if (references) section.append(references);
  return section.outerHTML;
}

/**
 * The article markup with every formula typeset as SVG. MathJax is loaded on first use; if it
 * cannot be loaded, the formulas are shown as their TeX and the article is still built.
 */
export async function buildArticle(previewElement: Element, load: TypesetterFactory = loadMathJax): Promise<string> {
  let typesetFormula: FormulaTypesetter | null = null;
  if (previewElement.querySelector('[data-tex]')) {
    try {
      typesetFormula = await prepareFormulas(previewElement, load);
    } catch {
      typesetFormula = null;
    }
  }
  return buildRichText(previewElement, { typesetFormula });
}

/**
 * The plain-text twin of the markup: every tag removed, character references left as written.
 * Style sheets inside diagrams are dropped with their tags so no CSS ends up in the text.
 */
export function richTextToPlainText(markup: string): string {
  return markup.replace(/<style[\s>][\s\S]*?<\/style>/gi, '').replace(/<[^>]*>/g, '');
}
