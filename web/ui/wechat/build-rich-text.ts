/**
 * Builds the self-contained rich text of the preview for a WeChat article: a clone of the preview
 * (the live one is never changed) with list items flattened, so the editor adds no blank lines, and
 * inline styles on every element, wrapped in one styled section.
 *
 * The clone is made in a separate, inert document: elements there load nothing, so remote image
 * placeholders can become real images for the article editor without the page fetching them.
 */
import {
  BLOCK_CODE_STYLE,
  BLOCK_TAGS,
  ELEMENT_STYLES,
  INLINE_CODE_STYLE,
  INLINE_WRAPPER_STYLE,
  WRAPPER_STYLE,
} from './article-styles';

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

/** Every element from the root down (document order) gets its table style, code its code style. */
function applyInlineStyles(root: Element): void {
  for (const element of [root, ...Array.from(root.querySelectorAll('*'))]) {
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

/** The article markup for the preview element: one styled section holding the styled content. */
export function buildRichText(previewElement: Element): string {
  const inert = previewElement.ownerDocument.implementation.createHTMLDocument('');
  const clone = inert.importNode(previewElement, true) as Element;
  restoreRemoteImages(clone);
  for (const item of Array.from(clone.querySelectorAll('li'))) flattenListItem(item);
  applyInlineStyles(clone);
  const section = inert.createElement('section');
  section.setAttribute('style', WRAPPER_STYLE);
  section.append(...Array.from(clone.childNodes));
  return section.outerHTML;
}

/**
 * The plain-text twin of the markup: every tag removed, character references left as written.
 * Style sheets inside diagrams are dropped with their tags so no CSS ends up in the text.
 */
export function richTextToPlainText(markup: string): string {
  return markup.replace(/<style[\s>][\s\S]*?<\/style>/gi, '').replace(/<[^>]*>/g, '');
}
