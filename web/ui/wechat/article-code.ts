/**
 * Code in the article. The editor cannot be trusted to keep `white-space: pre`, so a code block's
 * layout is written into the text itself: every space becomes a non-breaking space (tabs expand
 * to the next multiple of four columns) and every line ends with a <br>. Highlighted pieces carry
 * their colours inline, and the language name goes into the block's top-right corner.
 */
import { CODE_LANGUAGE_STYLE, HIGHLIGHT_STYLES } from './article-styles';

const NBSP = '\u00a0';
const TAB_WIDTH = 4;

/** Text with spaces and tabs as non-breaking spaces, starting at `column`; returns the new column. */
function hardSpaces(text: string, column: number): { text: string; column: number } {
  let out = '';
  for (const ch of text) {
    if (ch === '\t') {
      const width = TAB_WIDTH - (column % TAB_WIDTH);
      out += NBSP.repeat(width);
      column += width;
    } else {
      out += ch === ' ' ? NBSP : ch;
      column++;
    }
  }
  return { text: out, column };
}

function textNodesUnder(root: Node): Text[] {
  const doc = root.ownerDocument!;
  const walker = doc.createTreeWalker(root, 0x4 /* NodeFilter.SHOW_TEXT */);
  const nodes: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node as Text);
  return nodes;
}

/** Rewrites the text under `pre` so its lines and indentation need no white-space rule. */
export function hardenPreformattedText(pre: Element): void {
  const doc = pre.ownerDocument;
  let column = 0;
  for (const node of textNodesUnder(pre)) {
    const lines = node.data.split('\n');
    const pieces: Node[] = [];
    lines.forEach((line, index) => {
      if (index > 0) {
        pieces.push(doc.createElement('br'));
        column = 0;
      }
      const hardened = hardSpaces(line, column);
      column = hardened.column;
      if (hardened.text !== '') pieces.push(doc.createTextNode(hardened.text));
    });
    node.replaceWith(...pieces);
  }
}

/** Inline colours for highlighted pieces, from their highlight classes. */
function colourHighlights(root: Element): void {
  for (const element of Array.from(root.querySelectorAll('[class*="hljs-"]'))) {
    const style = Array.from(element.classList)
      .map((name) => HIGHLIGHT_STYLES[name])
      .filter(Boolean)
      .join(' ');
    if (style) element.setAttribute('style', style);
  }
}

/** Turns each code block of the preview clone under `root` into a self-contained pre. */
export function rewriteCodeBlocks(root: Element): void {
  const doc = root.ownerDocument;
  // Every preformatted text, code blocks and shown sources alike; drawings are left alone.
  for (const pre of Array.from(root.querySelectorAll('pre'))) {
    if (!pre.closest('svg')) hardenPreformattedText(pre);
  }
  for (const block of Array.from(root.querySelectorAll('.md-code-block'))) {
    const pre = block.querySelector('pre');
    if (!pre) continue;
    const language = block.querySelector('.md-code-lang')?.textContent ?? '';
    colourHighlights(pre);
    if (language) {
      const label = doc.createElement('span');
      label.setAttribute('style', CODE_LANGUAGE_STYLE);
      label.textContent = language.toUpperCase();
      pre.prepend(label);
    }
    block.replaceWith(pre);
  }
}
