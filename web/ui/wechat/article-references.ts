/**
 * Links and footnotes in the article. The article editor drops links to outside addresses and
 * rewrites in-page ones, so each outside link becomes its text followed by a numbered mark, and
 * footnote references become the same kind of mark. One "参考链接" list at the end gives every
 * number its note: the address in full for a link, the footnote's text for a footnote. Numbers
 * follow the order in which the marks appear; a repeated address or footnote keeps its number.
 */
import {
  LINK_TEXT_STYLE,
  REFERENCE_ENTRY_STYLE,
  REFERENCE_MARK_STYLE,
  REFERENCES_STYLE,
  REFERENCES_TITLE,
  REFERENCES_TITLE_STYLE,
} from './article-styles';

const OUTSIDE_ADDRESS = /^(?:https?:|mailto:)/i;

type Note = { kind: 'link'; text: string; address: string } | { kind: 'footnote'; content: Node[] };

/** The address as a reader types it: percent-escapes decoded where that is possible. */
export function readableAddress(address: string): string {
  try {
    return decodeURI(address);
  } catch {
    return address;
  }
}

function referenceMark(doc: Document, number: number): HTMLElement {
  const mark = doc.createElement('sup');
  mark.setAttribute('style', REFERENCE_MARK_STYLE);
  mark.textContent = `[${number}]`;
  return mark;
}

function unwrap(element: Element): void {
  element.replaceWith(...Array.from(element.childNodes));
}

/** A footnote's content without its back link; several paragraphs are joined by line breaks. */
function footnoteContent(item: Element): Node[] {
  const doc = item.ownerDocument;
  for (const back of Array.from(item.querySelectorAll('.footnote-backref'))) back.remove();
  const content: Node[] = [];
  for (const child of Array.from(item.childNodes)) {
    if (child.nodeType === 1 && (child as Element).localName === 'p') {
      if (content.length > 0) content.push(doc.createElement('br'));
      content.push(...Array.from(child.childNodes));
    } else if (child.nodeType === 1 || child.textContent?.trim()) {
      content.push(child);
    }
  }
  // The white space that stood before the back links (one per reference to the footnote).
  while (content.length > 0 && content[content.length - 1]!.nodeType === 3) {
    const last = content[content.length - 1] as Text;
    last.data = last.data.replace(/\s+$/, '');
    if (last.data !== '') break;
    content.pop();
  }
  return content;
}

/** Links inside a note give their address right there, since the note is itself the list entry. */
function spellOutLinks(nodes: Node[]): Node[] {
  return nodes.map((node) => {
    if (node.nodeType !== 1) return node;
    const holder = node.ownerDocument!.createElement('span');
    holder.append(node);
    for (const link of Array.from(holder.querySelectorAll('a'))) {
      const address = link.getAttribute('href') ?? '';
      const readable = readableAddress(address);
      if (OUTSIDE_ADDRESS.test(address) && readable !== link.textContent) link.append(`（${readable}）`);
      unwrap(link);
    }
    return holder.childNodes.length === 1 ? holder.firstChild! : holder;
  });
}

function referenceList(doc: Document, notes: Note[]): HTMLElement {
  const list = doc.createElement('section');
  list.setAttribute('style', REFERENCES_STYLE);
  const title = doc.createElement('p');
  title.setAttribute('style', REFERENCES_TITLE_STYLE);
  title.textContent = REFERENCES_TITLE;
  list.append(title);
  notes.forEach((note, index) => {
    const entry = doc.createElement('p');
    entry.setAttribute('style', REFERENCE_ENTRY_STYLE);
    entry.append(`[${index + 1}] `);
    if (note.kind === 'footnote') {
      entry.append(...note.content);
    } else {
      const address = readableAddress(note.address);
      entry.append(note.text && note.text !== address ? `${note.text}: ${address}` : address);
    }
    list.append(entry);
  });
  return list;
}

/**
 * Rewrites links and footnote references under `root` (a clone) into text with numbered marks and
 * removes the footnote section. Returns the "参考链接" list to put at the end, or null when the
 * text has neither outside links nor footnotes.
 */
export function extractReferences(root: Element): HTMLElement | null {
  const doc = root.ownerDocument;
  const footnoteItems = new Map<string, Element>();
  for (const item of Array.from(root.querySelectorAll('.footnotes li[id]'))) footnoteItems.set(item.id, item);
  for (const section of Array.from(root.querySelectorAll('.footnotes, .footnotes-sep'))) section.remove();

  const notes: Note[] = [];
  const numberOf = new Map<string, number>();
  const number = (key: string, note: () => Note): number => {
    let found = numberOf.get(key);
    if (found === undefined) {
      notes.push(note());
      found = notes.length;
      numberOf.set(key, found);
    }
    return found;
  };

  for (const element of Array.from(root.querySelectorAll('sup.footnote-ref, a'))) {
    // A footnote reference's own link went with its mark.
    if (!root.contains(element)) continue;
    if (element.localName === 'sup') {
      const id = decodeURIComponent((element.querySelector('a')?.getAttribute('href') ?? '').replace(/^#/, ''));
      const item = footnoteItems.get(id);
      if (!item) {
        element.replaceWith(element.textContent ?? '');
        continue;
      }
      element.replaceWith(referenceMark(doc, number(`#${id}`, () => ({ kind: 'footnote', content: footnoteContent(item) }))));
      continue;
    }
    const address = element.getAttribute('href') ?? '';
    if (!OUTSIDE_ADDRESS.test(address)) {
      unwrap(element);
      continue;
    }
    const text = element.textContent ?? '';
    const span = doc.createElement('span');
    span.setAttribute('style', LINK_TEXT_STYLE);
    span.append(...Array.from(element.childNodes));
    element.replaceWith(span, referenceMark(doc, number(address, () => ({ kind: 'link', text, address }))));
  }

  if (notes.length === 0) return null;
  for (const note of notes) if (note.kind === 'footnote') note.content = spellOutLinks(note.content);
  return referenceList(doc, notes);
}
