/**
 * The preview's markup parsed into nodes of the page's own document, ready to be inserted. Parsed
 * in a template instead, the nodes would belong to the template's inert document and be adopted
 * into the page's on insertion, a walk over every node that, for a chunk of typeset formulas,
 * costs about twice the parse itself (Chromium: 4.7 against 1.5 ms for 58 000 characters).
 *
 * The holder is never in the page, so nothing in it is styled or laid out, and the markup is the
 * preview's own (raw HTML in the text is shown as text, see markdown-renderer), so nothing in it
 * runs. Its context is a `div`, as for the whole document rendered at once.
 */
export function markupFragment(document: Document, markup: string): DocumentFragment {
  const holder = document.createElement('div');
  holder.innerHTML = markup;
  // Moved one by one (a chunk has a few dozen top-level nodes): a Range would do it in one call,
  // but every Range stays known to the document until it is collected, and each later removal of
  // a node anywhere in the document visits them all (entering the held end of a 5 MB answer took
  // a second with tens of thousands of them).
  const fragment = document.createDocumentFragment();
  while (holder.firstChild) fragment.append(holder.firstChild);
  return fragment;
}
