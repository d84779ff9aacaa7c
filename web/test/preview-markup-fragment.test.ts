import { describe, expect, it } from 'vitest';
import { markupFragment } from '../ui/preview/markup-fragment';

describe('markupFragment', () => {
  it.each([
    ['blocks with the line breaks between them', '<p>a <em>b</em></p>\n<pre><code>x &lt; y\n</code></pre>\n'],
    ['a table', '<table>\n<thead>\n<tr>\n<th>h</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>c</td>\n</tr>\n</tbody>\n</table>\n'],
    ['notes to go into a list', '<li id="fn2" class="footnote-item"><p>n <a href="#fnref2" class="footnote-backref">↩︎</a></p>\n</li>\n'],
    ['nothing', ''],
  ])('gives the nodes of %s, already the page’s own', (_name, markup) => {
    const fragment = markupFragment(document, markup);
    const holder = document.createElement('div');
    holder.innerHTML = markup;
    expect(Array.from(fragment.childNodes, (node) => node.nodeName)).toEqual(Array.from(holder.childNodes, (node) => node.nodeName));
    for (const node of Array.from(fragment.querySelectorAll('*'))) expect(node.ownerDocument).toBe(document);
    const shown = document.createElement('div');
    shown.append(fragment);
    expect(shown.innerHTML).toBe(markup);
  });
});
