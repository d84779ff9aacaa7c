/**
 * Finishes formulas and code blocks that a chunk was rendered without (see chunked-document):
 * each waiting element gets, in place, exactly the markup a full render gives it, so the finished
 * preview does not depend on when its parts were finished. One element is a small piece of work.
 */
import { PENDING_CODE_ATTRIBUTE } from './code-markup';
import { highlightCode } from './highlight-code';
import { PENDING_MATH_ATTRIBUTE } from './math-syntax';
import { typesetMath } from './typeset-math';

const PENDING_SELECTOR = `[${PENDING_MATH_ATTRIBUTE}], [${PENDING_CODE_ATTRIBUTE}]`;

/** The waiting elements among `nodes` and inside them, in document order. */
export function pendingElementsIn(nodes: readonly ChildNode[]): Element[] {
  const found: Element[] = [];
  for (const node of nodes) {
    if (node.nodeType !== 1) continue;
    const element = node as Element;
    if (element.matches(PENDING_SELECTOR)) found.push(element);
    for (const inner of Array.from(element.querySelectorAll(PENDING_SELECTOR))) found.push(inner);
  }
  return found;
}

/** Typesets or highlights one waiting element; an element finished already is left alone. */
export function finishPendingElement(element: Element): void {
  if (element.hasAttribute(PENDING_MATH_ATTRIBUTE)) {
    const tex = element.getAttribute('data-tex') ?? '';
    element.innerHTML = typesetMath(tex, element.classList.contains('md-math-display'));
    element.removeAttribute(PENDING_MATH_ATTRIBUTE);
  } else if (element.hasAttribute(PENDING_CODE_ATTRIBUTE)) {
    const language = element.getAttribute(PENDING_CODE_ATTRIBUTE) || null;
    element.innerHTML = highlightCode(element.textContent ?? '', language);
    element.removeAttribute(PENDING_CODE_ATTRIBUTE);
  }
}
