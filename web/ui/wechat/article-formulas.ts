/**
 * Formulas in the article: the preview's KaTeX markup needs KaTeX's style sheet and fonts, which
 * the article editor does not have, so each formula is drawn again from its TeX as a
 * self-contained SVG picture. A formula that cannot be typeset is shown as its TeX between its
 * dollar signs, marked in red with a dashed frame so the writer sees it needs attention.
 */
import { formulaPicture } from './formula-svg';
import type { FormulaTypesetter } from './formula-typesetter';

export const UNTYPESET_FORMULA_STYLE =
  'font-family: Menlo, Consolas, monospace; font-size: 90%; color: #c0392b; background: #fdf0ef; padding: 1px 4px; border: 1px dashed #e0a39b; border-radius: 3px;';
export const UNTYPESET_FORMULA_TITLE = '公式无法排版';
/** A display formula standing as a block of its own. */
export const DISPLAY_FORMULA_STYLE = 'margin: 0 0 16px; text-align: center; overflow-x: auto; overflow-y: hidden;';
/** A display formula written inside a paragraph ("$$…$$" within a line) stays inside it. */
export const DISPLAY_FORMULA_IN_TEXT_STYLE = 'display: block; margin: 8px 0; text-align: center; overflow-x: auto; overflow-y: hidden;';

function untypesetFormula(doc: Document, tex: string, display: boolean): HTMLElement {
  const span = doc.createElement('span');
  span.setAttribute('style', UNTYPESET_FORMULA_STYLE);
  span.setAttribute('title', UNTYPESET_FORMULA_TITLE);
  span.textContent = display ? `$$${tex}$$` : `$${tex}$`;
  return span;
}

function formulaContent(doc: Document, tex: string, display: boolean, typeset: FormulaTypesetter | null): Element {
  if (typeset) {
    try {
      return formulaPicture(doc, typeset(tex, display), tex, display);
    } catch {
      // Falls through to the TeX text.
    }
  }
  return untypesetFormula(doc, tex, display);
}

/** Replaces every formula under `root` (a clone in `root.ownerDocument`). */
export function replaceFormulas(root: Element, typeset: FormulaTypesetter | null): void {
  const doc = root.ownerDocument;
  // A formula repeated in the answer is drawn once and copied.
  const drawn = new Map<string, Element>();
  for (const formula of Array.from(root.querySelectorAll('[data-tex]'))) {
    const tex = formula.getAttribute('data-tex') ?? '';
    const display = formula.classList.contains('md-math-display');
    const key = (display ? 'D' : 'I') + tex;
    let content = drawn.get(key)?.cloneNode(true) as Element | undefined;
    if (!content) {
      content = formulaContent(doc, tex, display, typeset);
      drawn.set(key, content);
    }
    if (!display) {
      formula.replaceWith(content);
      continue;
    }
    const block = doc.createElement(formula.localName === 'div' ? 'section' : 'span');
    block.setAttribute('style', formula.localName === 'div' ? DISPLAY_FORMULA_STYLE : DISPLAY_FORMULA_IN_TEXT_STYLE);
    block.append(content);
    formula.replaceWith(block);
  }
}
