import { describe, expect, it, vi } from 'vitest';
import { renderMarkdown } from '../ui/preview/markdown-renderer';
import { buildArticle, buildRichText } from '../ui/wechat/build-rich-text';
import { formulaPicture } from '../ui/wechat/formula-svg';
import { loadMathJax } from '../ui/wechat/formula-typesetter';
import { UNTYPESET_FORMULA_TITLE } from '../ui/wechat/article-formulas';
import { HIGHLIGHT_STYLES, REFERENCES_TITLE } from '../ui/wechat/article-styles';

function previewOf(markdown: string): HTMLElement {
  const root = document.createElement('div');
  root.className = 'md-preview';
  root.innerHTML = renderMarkdown(markdown);
  return root;
}

function parse(markup: string): HTMLElement {
  const holder = document.createElement('div');
  holder.innerHTML = markup;
  return holder.firstElementChild as HTMLElement;
}

async function articleOf(markdown: string): Promise<HTMLElement> {
  return parse(await buildArticle(previewOf(markdown)));
}

const NBSP = '\u00a0';

describe('formulas in the article', () => {
  it('become SVG pictures with their TeX, inline on the baseline and display centred to the column', async () => {
    const article = await articleOf('Energy $E=mc^2$ here.\n\n$$\n\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}\n$$\n\nSo $$\\sum_k k$$ too.');
    expect(article.querySelector('.katex, [class], [data-tex]')).toBeNull();
    const pictures = Array.from(article.querySelectorAll('svg'));
    expect(pictures.map((svg) => svg.getAttribute('aria-label'))).toEqual([
      'E=mc^2',
      '\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}',
      '\\sum_k k',
    ]);
    for (const svg of pictures) {
      expect(svg.getAttribute('role')).toBe('img');
      expect(svg.querySelector('title')!.textContent).toBe(svg.getAttribute('aria-label'));
      // Glyphs are paths inside the picture: no font, no shared definition.
      expect(svg.querySelector('path')).not.toBeNull();
      expect(svg.querySelector('use, defs, text')).toBeNull();
    }
    const [inline, block, inText] = pictures as unknown as [SVGElement, SVGElement, SVGElement];
    expect(inline.closest('p')!.textContent).toContain('Energy');
    expect(inline.getAttribute('style')).toMatch(/^display: inline-block; vertical-align: -0\.\d+em; width: [\d.]+em; height: [\d.]+em;/);
    expect(block.getAttribute('style')).toMatch(/display: block; margin: 0 auto; width: [\d.]+em; max-width: 100%; height: auto;/);
    expect(block.parentElement!.tagName).toBe('SECTION');
    expect(block.parentElement!.getAttribute('style')).toContain('text-align: center;');
    // "$$…$$" written inside a paragraph stays inside it, as a centred line.
    expect(inText.parentElement!.tagName).toBe('SPAN');
    expect(inText.closest('p')!.textContent).toContain('too.');
  });

  it('keeps a formula MathJax cannot typeset as its TeX, visibly marked', async () => {
    const article = await articleOf('Bad $\\frac{1}{$ and $\\undefinedmacro x$ and good $x$.\n\n$$\n\\left( x\n$$');
    const marked = Array.from(article.querySelectorAll(`span[title="${UNTYPESET_FORMULA_TITLE}"]`));
    expect(marked.map((span) => span.textContent)).toEqual(['$\\frac{1}{$', '$\\undefinedmacro x$', '$$\\left( x$$']);
    for (const span of marked) expect(span.getAttribute('style')).toMatch(/color: #c0392b;.*dashed/);
    expect(article.querySelectorAll('svg')).toHaveLength(1);
  });

  it('shows formulas as marked TeX when MathJax cannot be loaded, and loads it only for formulas', async () => {
    const failing = vi.fn().mockRejectedValue(new Error('chunk missing'));
    const article = parse(await buildArticle(previewOf('Area $\\pi r^2$.'), failing));
    expect(article.querySelector(`span[title="${UNTYPESET_FORMULA_TITLE}"]`)!.textContent).toBe('$\\pi r^2$');

    const unused = vi.fn(loadMathJax);
    await buildArticle(previewOf('No math, only $5 and $10.'), unused);
    expect(unused).not.toHaveBeenCalled();
  });

  it('typesets each distinct formula once per article', async () => {
    const typeset = vi.fn((tex: string, _display: boolean) => `<svg xmlns="http://www.w3.org/2000/svg" width="2ex" height="2ex" viewBox="0 0 10 10"><path d="M0 0"/><!--${tex}--></svg>`);
    const load = () => Promise.resolve(() => typeset);
    const article = parse(await buildArticle(previewOf('$a$ $a$ $b$\n\n$$\na\n$$'), load));
    expect(article.querySelectorAll('svg')).toHaveLength(4);
    expect(typeset.mock.calls.map(([tex, display]) => [tex, display])).toEqual([
      ['a', false],
      ['b', false],
      ['a', true],
    ]);
  });

  it('remembers formulas across copies unless the article defines macros', async () => {
    const typeset = vi.fn((tex: string, _display: boolean) => `<svg xmlns="http://www.w3.org/2000/svg" width="2ex" height="2ex" viewBox="0 0 10 10"><path d="M0 0"/><!--${tex}--></svg>`);
    const load = () => Promise.resolve(() => typeset);
    await buildArticle(previewOf('$p$ and $q$'), load);
    await buildArticle(previewOf('$q$ and $r$'), load);
    expect(typeset.mock.calls.map(([tex]) => tex)).toEqual(['p', 'q', 'r']);
    typeset.mockClear();
    await buildArticle(previewOf('$\\newcommand{\\q}{Q}$ and $q$'), load);
    expect(typeset.mock.calls.map(([tex]) => tex)).toEqual(['\\newcommand{\\q}{Q}', 'q']);
  });

  it('keeps colours that TeX asks for but nothing that points outside the picture', async () => {
    const article = await articleOf('$\\color{red}{x}$ $\\color{url(https://evil.invalid/p)}{y}$ $\\href{https://evil.invalid}{z}$');
    const [red, hostile] = Array.from(article.querySelectorAll('svg'));
    expect(red!.querySelector('[fill="red"]')).not.toBeNull();
    // The TeX stays readable as the text alternative; the drawing itself refers to nothing.
    const attributes = Array.from(hostile!.querySelectorAll('*')).flatMap((element) => Array.from(element.attributes));
    expect(attributes.filter((attribute) => /url\(|evil/.test(attribute.value))).toEqual([]);
    expect(article.querySelector('a, [href]')).toBeNull();
    expect(article.querySelector(`span[title="${UNTYPESET_FORMULA_TITLE}"]`)!.textContent).toBe('$\\href{https://evil.invalid}{z}$');
  });
});

describe('formulaPicture', () => {
  it.each([
    ['a script', '<script>alert(1)</script>', /<script/],
    ['a link', '<a href="https://evil.invalid/"><path d="M0 0"/></a>', /<a[\s>]|evil/],
    ['an outside image', '<image href="https://evil.invalid/i.png"/>', /<image|evil/],
    ['foreign content', '<foreignObject><img src="https://evil.invalid/t.png"/></foreignObject>', /foreignObject|<img|evil/i],
    ['a handler', '<g onload="alert(1)"><path d="M0 0"/></g>', /onload/],
    ['an outside paint', '<path fill="url(https://evil.invalid/p#g)" stroke="url(#local)" d="M0 0"/>', /url\(/],
    ['a style sheet', '<style>@import url(https://evil.invalid/s.css);</style>', /<style|@import/],
    ['ids, classes and data', '<g id="x" class="y" data-mml-node="mi"><path d="M0 0"/></g>', /\sid=|class=|data-/],
    ['an animation', '<set attributeName="onmouseover" to="alert(1)"/><animate attributeName="href" to="javascript:alert(1)"/>', /<set|<animate|javascript/],
  ])('removes %s', (_name, inner, forbidden) => {
    const doc = document.implementation.createHTMLDocument('');
    const svg = formulaPicture(doc, `<svg xmlns="http://www.w3.org/2000/svg" width="4ex" height="2ex" viewBox="0 0 100 50" style="vertical-align: -0.5ex">${inner}</svg>`, 'x', false);
    expect(svg.outerHTML).not.toMatch(forbidden);
    expect(svg.getAttribute('style')).toContain('vertical-align: -0.25em; width: 2em; height: 1em;');
  });

  it('refuses markup that is not a drawing', () => {
    const doc = document.implementation.createHTMLDocument('');
    expect(() => formulaPicture(doc, '<img src=x onerror=alert(1)>', 'x', false)).toThrow();
  });
});

describe('code, thinking boxes and task lists in the article', () => {
  it('writes lines and indentation into a code block and colours it inline', () => {
    const code = 'def f(items):\n\tfor x in items:\n        if x:  # deep\n            return "a  b"\n\nprint(f([1]))';
    const article = parse(buildRichText(previewOf('```python\n' + code + '\n```')));
    const pre = article.querySelector('pre')!;
    const label = pre.firstElementChild!;
    expect(label.textContent).toBe('PYTHON');
    const codeElement = pre.querySelector('code')!;
    expect(codeElement.textContent).not.toMatch(/[\n\t ]/);
    // Each line ends with a <br>, and the text between them is the line with hard spaces.
    const lines = codeElement.innerHTML.split('<br>').map((line) => parse(`<p>${line}</p>`).textContent);
    expect(lines).toEqual(code.split('\n').map((line) => line.replace(/\t/g, '    ').replace(/ /g, NBSP)));
    expect(codeElement.querySelector('span')!.getAttribute('style')).toBe(HIGHLIGHT_STYLES['hljs-keyword']);
    expect(pre.querySelector('[class]')).toBeNull();
  });

  it('expands a tab to the next multiple of four columns', () => {
    const article = parse(buildRichText(previewOf('```\nab\tc\n\td\n```')));
    const text = article.querySelector('code')!.innerHTML.split('<br>').map((line) => parse(`<p>${line}</p>`).textContent);
    expect(text).toEqual([`ab${NBSP.repeat(2)}c`, `${NBSP.repeat(4)}d`]);
  });

  it('keeps the line breaks and indentation of a thinking box', () => {
    const article = parse(buildRichText(previewOf('```thinking\n先看定义。\n  再推导 <b>x</b>。\n\n最后写代码。\n```')));
    const box = article.querySelector('section')!;
    expect(box.getAttribute('style')).toContain('border-left: 3px solid');
    expect(box.innerHTML).toBe(`先看定义。<br>${'&nbsp;'.repeat(2)}再推导 &lt;b&gt;x&lt;/b&gt;。<br><br>最后写代码。`);
  });

  it('turns task boxes into ticked and empty ballot boxes', () => {
    const article = parse(buildRichText(previewOf('- [x] done\n- [ ] todo')));
    expect(article.querySelector('input')).toBeNull();
    expect(Array.from(article.querySelectorAll('li')).map((item) => item.textContent)).toEqual(['☑ done', '☐ todo']);
    expect(article.querySelector('li')!.getAttribute('style')).toContain('list-style: none;');
  });

  it('carries the allowed inline tags into the article', () => {
    const article = parse(buildRichText(previewOf('| a |\n|---|\n| one<br>two |\n\nH<sub>2</sub>O')));
    expect(article.querySelector('td')!.innerHTML).toBe('one<br>two');
    expect(article.querySelector('sub')!.textContent).toBe('2');
  });
});

describe('links and footnotes in the article', () => {
  const text =
    'See [维基](https://zh.wikipedia.org/wiki/快速排序), again [here](https://zh.wikipedia.org/wiki/快速排序), ' +
    'a note[^a], <https://e.com/x>, [local](doc.html), [mail](mailto:a@e.com) and both[^a][^b].\n\n' +
    '[^a]: Hoare (1962), see [site](https://s.com/p).\n[^b]: Second note\n\n    with a second paragraph.';

  it('numbers outside links and footnotes in order and lists them under 参考链接', () => {
    const article = parse(buildRichText(previewOf(text)));
    expect(article.querySelector('a, [href], hr')).toBeNull();
    expect(article.querySelector('p')!.textContent).toBe(
      'See 维基[1], again here[1], a note[2], https://e.com/x[3], local, mail[4] and both[2][5].',
    );
    const list = article.lastElementChild!;
    expect(list.firstElementChild!.textContent).toBe(REFERENCES_TITLE);
    expect(Array.from(list.querySelectorAll('p')).slice(1).map((entry) => entry.textContent)).toEqual([
      '[1] 维基: https://zh.wikipedia.org/wiki/快速排序',
      '[2] Hoare (1962), see site（https://s.com/p）.',
      '[3] https://e.com/x',
      '[4] mail: mailto:a@e.com',
      '[5] Second note' + 'with a second paragraph.',
    ]);
    expect(list.querySelectorAll('p')[5]!.innerHTML).toBe('[5] Second note<br>with a second paragraph.');
  });

  it('adds no list when there is nothing to refer to', () => {
    const article = parse(buildRichText(previewOf('Plain [local](#top) text.')));
    expect(article.textContent!.trim()).toBe('Plain local text.');
    expect(article.textContent).not.toContain(REFERENCES_TITLE);
  });
});

describe('the whole article', () => {
  it('needs no class, id or data attribute, and leaves the live preview alone', async () => {
    const preview = previewOf(
      '# T\n\n$x$ and [a](https://e.com)[^1]\n\n```js\nlet a = 1;\n```\n\n```thinking\nhm\n```\n\n- [x] t\n\n![p](https://e.com/p.png)\n\n[^1]: n',
    );
    const before = preview.innerHTML;
    const article = parse(await buildArticle(preview));
    const carriers = Array.from(article.querySelectorAll('*')).filter((element) =>
      Array.from(element.attributes).some((attribute) => /^(class|id|data-)/.test(attribute.name)),
    );
    expect(carriers.map((element) => element.outerHTML.slice(0, 60))).toEqual([]);
    expect(article.querySelector('img')!.getAttribute('src')).toBe('https://e.com/p.png');
    expect(preview.innerHTML).toBe(before);
  });
});
