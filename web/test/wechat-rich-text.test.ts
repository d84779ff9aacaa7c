import { describe, expect, it } from 'vitest';
import { buildRichText, richTextToPlainText } from '../ui/wechat/build-rich-text';
import { ELEMENT_STYLES, INLINE_CODE_STYLE, BLOCK_CODE_STYLE, WRAPPER_STYLE } from '../ui/wechat/article-styles';
import { renderMarkdown } from '../ui/preview/markdown-renderer';

function previewOf(markup: string): HTMLElement {
  const root = document.createElement('div');
  root.className = 'md-preview';
  root.innerHTML = markup;
  document.body.append(root);
  return root;
}

function parse(markup: string): HTMLElement {
  const holder = document.createElement('div');
  holder.innerHTML = markup;
  return holder.firstElementChild as HTMLElement;
}

describe('buildRichText', () => {
  it('wraps the styled content in one section without the preview root', () => {
    const preview = previewOf('<p>Hello <strong>world</strong></p>');
    const section = parse(buildRichText(preview));
    expect(section.tagName).toBe('SECTION');
    expect(section.getAttribute('style')).toBe(WRAPPER_STYLE);
    expect(section.querySelector('.md-preview')).toBeNull();
    expect(section.querySelector('p')!.getAttribute('style')).toBe(ELEMENT_STYLES.p);
    expect(section.querySelector('strong')!.getAttribute('style')).toBe(ELEMENT_STYLES.strong);
  });

  it('flattens a list item holding a paragraph and a nested list', () => {
    const preview = previewOf(renderMarkdown('- First point\n\n  - nested one\n  - nested two\n\n- Second'));
    const section = parse(buildRichText(preview));
    expect(section.querySelector('p')).toBeNull();
    const outer = section.querySelector('ul > li')!;
    // Runs holding only the renderer's line breaks are wrapped too; they carry no content.
    const children = Array.from(outer.children).filter((child) => child.textContent!.trim() !== '');
    expect(children.map((child) => child.tagName)).toEqual(['SPAN', 'UL']);
    expect(Array.from(outer.childNodes).every((node) => node.nodeType === Node.ELEMENT_NODE)).toBe(true);
    expect(children[0]!.getAttribute('style')).toBe('display: inline;');
    expect(children[0]!.textContent!.trim()).toBe('First point');
    // The nested list keeps its place after the span, and its items are flattened the same way.
    const nestedItems = Array.from(children[1]!.querySelectorAll('li'));
    expect(nestedItems.map((item) => item.textContent)).toEqual(['nested one', 'nested two']);
    for (const item of nestedItems) {
      expect(Array.from(item.childNodes).map((node) => node.nodeName)).toEqual(['SPAN']);
      expect(item.getAttribute('style')).toBe(ELEMENT_STYLES.li);
    }
  });

  it('keeps each run of inline content between blocks in its own span, in order', () => {
    const preview = previewOf('<ol><li>one <em>two</em><pre><code>x</code></pre>three<table><tr><td>c</td></tr></table></li></ol>');
    const item = parse(buildRichText(preview)).querySelector('li')!;
    expect(Array.from(item.childNodes).map((node) => node.nodeName)).toEqual(['SPAN', 'PRE', 'SPAN', 'TABLE']);
    expect(item.children[0]!.innerHTML).toBe(`one <em style="${ELEMENT_STYLES.em}">two</em>`);
    expect(item.children[2]!.textContent).toBe('three');
  });

  it('puts an element’s own style after the table style so its own declarations win', () => {
    const preview = previewOf('<table><thead><tr><th style="text-align:center">h</th></tr></thead><tbody><tr><td>v</td></tr></tbody></table>');
    const section = parse(buildRichText(preview));
    expect(section.querySelector('th')!.getAttribute('style')).toBe(`${ELEMENT_STYLES.th} text-align:center`);
    expect(section.querySelector('td')!.getAttribute('style')).toBe(ELEMENT_STYLES.td);
  });

  it('gives inline code the grey background and block code only the font', () => {
    const preview = previewOf(renderMarkdown('Run `npm test`.\n\n```js\nlet a = 1;\n```'));
    const section = parse(buildRichText(preview));
    expect(section.querySelector('p code')!.getAttribute('style')).toBe(INLINE_CODE_STYLE);
    expect(section.querySelector('pre')!.getAttribute('style')).toBe(ELEMENT_STYLES.pre);
    expect(section.querySelector('pre code')!.getAttribute('style')).toBe(BLOCK_CODE_STYLE);
  });

  it('only styles and wraps Markdown without list items', () => {
    const preview = previewOf(renderMarkdown('# Title\n\n> quoted\n\n---\n\n**bold** *it*'));
    const section = parse(buildRichText(preview));
    expect(section.querySelector('span[style="display: inline;"]')).toBeNull();
    for (const tag of ['h1', 'blockquote', 'hr', 'strong', 'em']) {
      expect(section.querySelector(tag)!.getAttribute('style')).toBe(ELEMENT_STYLES[tag]);
    }
  });

  it('never changes the live preview', () => {
    const preview = previewOf(renderMarkdown('- a\n\n  b\n\n`c`'));
    const before = preview.innerHTML;
    buildRichText(preview);
    expect(preview.innerHTML).toBe(before);
  });

  it('turns remote image placeholders into images for the article', () => {
    const preview = previewOf(renderMarkdown('![chart](https://e.com/c.png)'));
    const image = parse(buildRichText(preview)).querySelector('img')!;
    expect(image.getAttribute('src')).toBe('https://e.com/c.png');
    expect(image.getAttribute('alt')).toBe('chart');
    expect(image.getAttribute('style')).toBe(ELEMENT_STYLES.img);
  });
});

describe('richTextToPlainText', () => {
  it.each([
    ['<section style="a"><p>Hi <b>there</b></p></section>', 'Hi there'],
    ['<p>a &amp; b &lt;c&gt;</p>', 'a &amp; b &lt;c&gt;'],
    ['<svg><style>#m{fill:red}</style><text>node</text></svg>', 'node'],
    ['x<br>y', 'xy'],
  ])('%s', (markup, plain) => {
    expect(richTextToPlainText(markup)).toBe(plain);
  });
});
