/**
 * Turns MathJax's SVG markup into the picture that goes into the article: cleaned down to the
 * drawing elements and attributes MathJax uses (nothing that could run, link or load), sized in
 * em so it follows the text size of whatever editor it is pasted into, and carrying its TeX as
 * the text alternative.
 */

const SVG_NS = 'http://www.w3.org/2000/svg';

const DRAWING_ELEMENTS = new Set(['svg', 'g', 'path', 'rect', 'line', 'polyline', 'polygon', 'ellipse', 'circle', 'text', 'title']);

const DRAWING_ATTRIBUTES = new Set([
  'xmlns',
  'viewBox',
  'width',
  'height',
  'preserveAspectRatio',
  'transform',
  'd',
  'x',
  'y',
  'x1',
  'y1',
  'x2',
  'y2',
  'points',
  'cx',
  'cy',
  'r',
  'rx',
  'ry',
  'fill',
  'stroke',
  'stroke-width',
  'stroke-linecap',
  'stroke-linejoin',
  'stroke-dasharray',
  'stroke-dashoffset',
  'opacity',
  'fill-opacity',
  'stroke-opacity',
  'font-family',
  'font-size',
  'font-weight',
  'font-style',
  'text-anchor',
]);

/** Colour values as TeX's \color gives them; anything else (url(…), expressions) is dropped. */
const PAINT = /^(?:currentColor|none|transparent|#[0-9a-f]{3,8}|[a-z]+|rgba?\(\s*[\d.]+%?(?:\s*,\s*[\d.]+%?){2,3}\s*\))$/i;
const UNSAFE_VALUE = /url\s*\(|javascript:|expression\s*\(|@import|[<>]/i;
const LENGTH_IN_EX = /^(-?[\d.]+)ex$/;

/** MathJax sizes in ex with 1ex = 0.5em; em keeps the picture proportional to any text size. */
function exToEm(value: string): string {
  const match = LENGTH_IN_EX.exec(value.trim());
  if (!match) return value;
  return `${+(Number(match[1]) / 2).toFixed(3)}em`;
}

function styleValue(style: string, property: string): string | null {
  for (const declaration of style.split(';')) {
    const colon = declaration.indexOf(':');
    if (colon !== -1 && declaration.slice(0, colon).trim() === property) return declaration.slice(colon + 1).trim();
  }
  return null;
}

/** Path data and transforms are only numbers, letters and punctuation: checked by one quick scan. */
const PLAIN_GEOMETRY = /^[\w\s.,()+-]*$/;

function isSafeAttribute(name: string, value: string): boolean {
  if (!DRAWING_ATTRIBUTES.has(name)) return false;
  if ((name === 'd' || name === 'transform') && PLAIN_GEOMETRY.test(value)) return true;
  if (UNSAFE_VALUE.test(value)) return false;
  if (name === 'fill' || name === 'stroke') return PAINT.test(value.trim());
  return true;
}

function clean(element: Element): void {
  for (let child = element.firstElementChild; child; ) {
    const next = child.nextElementSibling;
    if (child.namespaceURI !== SVG_NS || !DRAWING_ELEMENTS.has(child.localName)) child.remove();
    else clean(child);
    child = next;
  }
  const attributes = element.attributes;
  for (let i = attributes.length - 1; i >= 0; i--) {
    const attribute = attributes[i]!;
    if (!isSafeAttribute(attribute.name, attribute.value)) element.removeAttribute(attribute.name);
  }
}

/**
 * The article's picture of one formula, built in `doc`. Inline formulas keep MathJax's baseline
 * shift; display formulas are a centred block that shrinks to the column. Throws when the markup
 * holds no drawing.
 */
export function formulaPicture(doc: Document, svgMarkup: string, tex: string, display: boolean): SVGSVGElement {
  const template = doc.createElement('template');
  template.innerHTML = svgMarkup;
  const svg = template.content.firstElementChild;
  if (!svg || svg.namespaceURI !== SVG_NS || svg.localName !== 'svg') throw new Error('not a drawing');
  const mathJaxStyle = svg.getAttribute('style') ?? '';
  clean(svg);

  const width = exToEm(svg.getAttribute('width') ?? '');
  const height = exToEm(svg.getAttribute('height') ?? '');
  const shift = exToEm(styleValue(mathJaxStyle, 'vertical-align') ?? '0ex');
  const minWidth = styleValue(mathJaxStyle, 'min-width');
  svg.setAttribute('width', width);
  svg.setAttribute('height', height);
  svg.setAttribute('role', 'img');
  svg.setAttribute('aria-label', tex);
  // A display picture narrower than its formula keeps its proportions through the viewBox; one
  // without a viewBox (an equation with a tag spans the column) keeps its height.
  const displayHeight = svg.hasAttribute('viewBox') ? 'auto' : height;
  const style = display
    ? `display: block; margin: 0 auto; width: ${width}; max-width: 100%; height: ${displayHeight};${minWidth ? ` min-width: ${exToEm(minWidth)};` : ''}`
    : `display: inline-block; vertical-align: ${shift}; width: ${width}; height: ${height}; max-width: none;`;
  svg.setAttribute('style', style);

  const title = doc.createElementNS(SVG_NS, 'title');
  title.textContent = tex;
  svg.prepend(title);
  return svg as SVGSVGElement;
}
