/**
 * A rendered chat message back to Markdown: headings, paragraphs, lists, quotes, code blocks with
 * their language, tables, links, pictures and emphasis, and formulas from their TeX source (KaTeX
 * keeps it in an annotation, MathJax 2 in a script, other renderers in a data attribute). Buttons,
 * icons and hidden elements of the page's own interface are left out.
 */

const SKIPPED_TAGS = new Set([
  'script', 'style', 'noscript', 'template', 'button', 'svg', 'iframe', 'object', 'embed', 'canvas',
  'input', 'select', 'textarea', 'video', 'audio', 'head', 'title', 'meta', 'link',
]);

const BLOCK_TAGS = new Set([
  'address', 'article', 'aside', 'blockquote', 'dd', 'details', 'div', 'dl', 'dt', 'fieldset',
  'figcaption', 'figure', 'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hr', 'li',
  'main', 'nav', 'ol', 'p', 'pre', 'section', 'summary', 'table', 'ul',
]);

const TEX_ATTRIBUTES = ['data-latex', 'data-tex', 'data-math', 'data-formula'];

export interface MarkdownOptions {
  /** Elements to leave out besides the page's interface (a message's thinking part, say). */
  exclude?: ReadonlyArray<Element>;
}

function isHidden(element: Element): boolean {
  if (element.hasAttribute('hidden') || element.getAttribute('aria-hidden') === 'true') return true;
  const style = (element as HTMLElement).style;
  if (style && (style.display === 'none' || style.visibility === 'hidden')) return true;
  const view = element.ownerDocument.defaultView;
  if (view && typeof view.getComputedStyle === 'function' && element.isConnected) {
    const computed = view.getComputedStyle(element);
    if (computed.display === 'none' || computed.visibility === 'hidden') return true;
  }
  return false;
}

/** Characters that would otherwise start Markdown syntax inside ordinary text. */
function escapeText(text: string): string {
  return text.replace(/[\\`*_[\]$<]/g, (ch) => `\\${ch}`);
}

/** A line that would read as a heading, quote, list item or rule loses that meaning. */
function escapeLineStart(line: string): string {
  return line.replace(/^(\s*)([#>+-]|\d+[.)])(?=\s|$)/, (_all, space: string, mark: string) => {
    return mark.length > 1 ? `${space}${mark.slice(0, -1)}\\${mark.slice(-1)}` : `${space}\\${mark}`;
  });
}

function fenceFor(code: string): string {
  const runs = code.match(/`{3,}/g) ?? [];
  const longest = runs.reduce((max, run) => Math.max(max, run.length), 2);
  return '`'.repeat(longest + 1);
}

function inlineCode(code: string): string {
  const runs = code.match(/`+/g) ?? [];
  const longest = runs.reduce((max, run) => Math.max(max, run.length), 0);
  const ticks = '`'.repeat(longest + 1);
  const padded = code.startsWith('`') || code.endsWith('`') ? ` ${code} ` : code;
  return `${ticks}${padded}${ticks}`;
}

const LANGUAGE_CLASS = /(?:^|\s)(?:language|lang)-([\w+#.-]+)/i;
const HEADER_LABEL = /^\s*([A-Za-z][\w+#.-]{0,19})\b/;

/** The language of a code block: a class or attribute of the block, or its header label. */
export function codeLanguage(pre: Element): string {
  const candidates: Element[] = [pre];
  const code = pre.querySelector('code');
  if (code) candidates.push(code);
  if (pre.parentElement) candidates.push(pre.parentElement);
  for (const element of candidates) {
    const fromClass = LANGUAGE_CLASS.exec(element.getAttribute('class') ?? '');
    if (fromClass) return fromClass[1]!.toLowerCase();
    for (const attribute of ['data-language', 'data-lang', 'data-code-language']) {
      const value = element.getAttribute(attribute)?.trim();
      if (value && /^[\w+#.-]+$/.test(value)) return value.toLowerCase();
    }
  }
  // A label above the code in the block's header (its first word, e.g. "python 复制").
  const header = pre.previousElementSibling;
  if (header && !header.querySelector('pre')) {
    const word = HEADER_LABEL.exec(header.textContent ?? '');
    if (word) return word[1]!.toLowerCase();
  }
  return '';
}

function texOf(element: Element): { tex: string; display: boolean } | null {
  const classes = element.getAttribute('class') ?? '';
  if (/(?:^|\s)katex-display(?:\s|$)/.test(classes)) {
    const annotation = element.querySelector('annotation[encoding="application/x-tex"]');
    if (annotation) return { tex: annotation.textContent ?? '', display: true };
  }
  if (/(?:^|\s)katex(?:\s|$)/.test(classes)) {
    const annotation = element.querySelector('annotation[encoding="application/x-tex"]');
    if (annotation) {
      const display = !!element.closest('.katex-display');
      return { tex: annotation.textContent ?? '', display };
    }
  }
  if (element.localName === 'script') {
    const type = element.getAttribute('type') ?? '';
    if (type.startsWith('math/tex')) return { tex: element.textContent ?? '', display: type.includes('mode=display') };
  }
  for (const attribute of TEX_ATTRIBUTES) {
    const tex = element.getAttribute(attribute);
    if (tex !== null && tex.trim() !== '') {
      const display =
        element.getAttribute('data-display') === 'true' ||
        element.getAttribute('display') === 'block' ||
        /(?:^|[\s_-])(?:display|block)(?:$|[\s_-])/.test(classes);
      return { tex, display };
    }
  }
  return null;
}

class Writer {
  private readonly blocks: string[] = [];
  private inline = '';

  text(text: string): void {
    this.inline += text;
  }

  /** Ends the running paragraph, if any. */
  flush(): void {
    const paragraph = this.inline.replace(/[ \t]+\n/g, '\n').replace(/\n{2,}/g, '\n').trim();
    this.inline = '';
    if (paragraph) this.blocks.push(paragraph.split('\n').map(escapeLineStart).join('\n'));
  }

  block(markdown: string): void {
    this.flush();
    if (markdown.trim()) this.blocks.push(markdown.replace(/^\n+|\n+$/g, ''));
  }

  result(separator = '\n\n'): string {
    this.flush();
    return this.blocks.join(separator);
  }
}

class Converter {
  constructor(private readonly exclude: ReadonlySet<Element>) {}

  private skipped(element: Element): boolean {
    return SKIPPED_TAGS.has(element.localName) || this.exclude.has(element) || isHidden(element);
  }

  /** The Markdown of a run of block and inline content; blocks apart by `separator`. */
  blocks(parent: Node, separator = '\n\n'): string {
    const writer = new Writer();
    for (const child of Array.from(parent.childNodes)) this.node(child, writer);
    return writer.result(separator);
  }

  /** Inline Markdown of an element's content (table cells, headings, emphasis). */
  inline(parent: Node): string {
    return this.blocks(parent).replace(/\n{2,}/g, '\n').trim();
  }

  private node(node: Node, writer: Writer): void {
    if (node.nodeType === 3) {
      writer.text(escapeText((node.textContent ?? '').replace(/\s+/g, ' ')));
      return;
    }
    if (node.nodeType !== 1) return;
    const element = node as Element;
    const math = texOf(element);
    if (math) {
      const tex = math.tex.trim();
      if (math.display) writer.block(`$$\n${tex}\n$$`);
      else writer.text(`$${tex}$`);
      return;
    }
    if (this.skipped(element)) return;
    const tag = element.localName;
    switch (tag) {
      case 'br':
        writer.text('\\\n');
        return;
      case 'h1':
      case 'h2':
      case 'h3':
      case 'h4':
      case 'h5':
      case 'h6': {
        const text = this.inline(element).replace(/\n/g, ' ');
        if (text) writer.block(`${'#'.repeat(Number(tag[1]))} ${text}`);
        return;
      }
      case 'p':
        writer.block(this.blocks(element));
        return;
      case 'hr':
        writer.block('---');
        return;
      case 'pre': {
        const code = (element.textContent ?? '').replace(/\n$/, '');
        const fence = fenceFor(code);
        writer.block(`${fence}${codeLanguage(element)}\n${code}\n${fence}`);
        return;
      }
      case 'blockquote': {
        const inner = this.blocks(element);
        if (inner) writer.block(inner.split('\n').map((line) => (line ? `> ${line}` : '>')).join('\n'));
        return;
      }
      case 'ul':
      case 'ol':
        writer.block(this.list(element));
        return;
      case 'table':
        writer.block(this.table(element));
        return;
      case 'img': {
        const src = (element as HTMLImageElement).src || element.getAttribute('src') || '';
        const alt = element.getAttribute('alt') ?? '';
        if (src && !src.startsWith('data:')) writer.text(`![${escapeText(alt)}](${src})`);
        return;
      }
      case 'a': {
        const text = this.inline(element);
        const href = (element as HTMLAnchorElement).href || element.getAttribute('href') || '';
        if (!text) return;
        writer.text(/^(?:https?:|mailto:)/i.test(href) ? `[${text}](${href.replace(/[()\s]/g, encodeURIComponent)})` : text);
        return;
      }
      case 'strong':
      case 'b':
        this.wrapped(element, '**', writer);
        return;
      case 'em':
      case 'i':
        this.wrapped(element, '*', writer);
        return;
      case 'del':
      case 's':
        this.wrapped(element, '~~', writer);
        return;
      case 'code':
        writer.text(inlineCode((element.textContent ?? '').replace(/\s+/g, ' ')));
        return;
      default:
        break;
    }
    if (BLOCK_TAGS.has(tag)) {
      writer.block(this.blocks(element));
      return;
    }
    for (const child of Array.from(element.childNodes)) this.node(child, writer);
  }

  private wrapped(element: Element, mark: string, writer: Writer): void {
    const text = this.inline(element);
    if (!text) return;
    // Spaces stay outside the marks, where emphasis allows them.
    const lead = /^\s*/.exec(text)![0];
    const trail = /\s*$/.exec(text)![0];
    writer.text(`${lead}${mark}${text.trim()}${mark}${trail}`);
  }

  private list(list: Element): string {
    const ordered = list.localName === 'ol';
    let number = Number(list.getAttribute('start') ?? '1');
    if (!Number.isFinite(number)) number = 1;
    const items: string[] = [];
    for (const item of Array.from(list.children)) {
      if (item.localName !== 'li' || this.skipped(item)) continue;
      const marker = ordered ? `${number++}. ` : '- ';
      // Items without paragraphs of their own make a tight list: no blank line before a sublist.
      const tight = !Array.from(item.children).some((child) => child.localName === 'p');
      const body = this.blocks(item, tight ? '\n' : '\n\n') || ' ';
      const indent = ' '.repeat(marker.length);
      const lines = body.split('\n').map((line, i) => (i === 0 ? marker + line : line ? indent + line : ''));
      items.push(lines.join('\n'));
    }
    return items.join('\n');
  }

  private cell(cell: Element): string {
    return this.inline(cell).replace(/\|/g, '\\|').replace(/\n/g, '<br>') || ' ';
  }

  private table(table: Element): string {
    const rows = Array.from(table.querySelectorAll('tr')).filter((row) => row.closest('table') === table);
    if (rows.length === 0) return '';
    const grid = rows.map((row) =>
      Array.from(row.children)
        .filter((cell) => cell.localName === 'td' || cell.localName === 'th')
        .map((cell) => this.cell(cell)),
    );
    const width = Math.max(...grid.map((row) => row.length));
    if (width === 0) return '';
    const line = (cells: string[]) => `| ${Array.from({ length: width }, (_, i) => cells[i] ?? ' ').join(' | ')} |`;
    const [header, ...body] = grid;
    return [line(header!), `|${' --- |'.repeat(width)}`, ...body.map(line)].join('\n');
  }
}

/**
 * The header bars of code blocks (a language label and a copy button above the code): the label
 * becomes the fence's language, so the bar itself is not text of the answer.
 */
function codeHeaders(root: Element): Element[] {
  const headers: Element[] = [];
  for (const pre of Array.from(root.querySelectorAll('pre'))) {
    const header = pre.previousElementSibling;
    if (!header || header.querySelector('pre') || (header.textContent ?? '').trim().length > 30) continue;
    const label = HEADER_LABEL.exec(header.textContent ?? '')?.[1]?.toLowerCase();
    if (label && label === codeLanguage(pre)) headers.push(header);
  }
  return headers;
}

/** The Markdown of an element's content. */
export function htmlToMarkdown(root: Element, options: MarkdownOptions = {}): string {
  const converter = new Converter(new Set([...(options.exclude ?? []), ...codeHeaders(root)]));
  return converter
    .blocks(root)
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}
