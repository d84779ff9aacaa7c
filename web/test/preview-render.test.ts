import { describe, expect, it } from 'vitest';
import { renderMarkdown } from '../ui/preview/markdown-renderer';
import { codeLanguage } from '../ui/preview/code-markup';
import { renderPreviewMarkup } from '../ui/preview/render-preview';
import { MAX_FORMULA_LENGTH } from '../ui/preview/typeset-math';
import { MAX_HIGHLIGHTED_LENGTH } from '../ui/preview/highlight-code';

function render(text: string): HTMLElement {
  const root = document.createElement('div');
  root.innerHTML = renderMarkdown(text);
  return root;
}

describe('code elements', () => {
  it('draws a one-line span without language as inline code', () => {
    const root = render('use `npm test` now');
    const code = root.querySelector('p > code')!;
    expect(code.className).toBe('md-code-inline');
    expect(code.textContent).toBe('npm test');
    expect(root.querySelector('pre')).toBeNull();
  });

  it('draws a labelled code block with the named language highlighted, without a doubled pre', () => {
    const root = render('```Python\ndef f(x):\n    return x\n```');
    const block = root.querySelector('.md-code-block')!;
    expect(block.querySelector('.md-code-lang')!.textContent).toBe('python');
    expect(block.querySelectorAll('pre')).toHaveLength(1);
    expect(root.querySelectorAll('pre')).toHaveLength(1);
    const code = block.querySelector('pre > code')!;
    expect(code.className).toBe('hljs language-python');
    expect(code.querySelector('.hljs-keyword')!.textContent).toBe('def');
    expect(code.textContent).toBe('def f(x):\n    return x');
  });

  it.each([
    ['js', 'const a = 1;', 'hljs-keyword'],
    ['ts', 'let a: number = 1;', 'hljs-keyword'],
    ['py', 'import os', 'hljs-keyword'],
    ['shell', 'echo "hi"', 'hljs-built_in'],
    ['json', '{"a": 1}', 'hljs-attr'],
    ['markdown', '# Title', 'hljs-section'],
  ])('highlights the registered alias %s', (language, code, expectedClass) => {
    const root = render('```' + language + '\n' + code + '\n```');
    expect(root.querySelector(`code .${expectedClass}`)).not.toBeNull();
    expect(root.querySelector('.md-code-lang')!.textContent).toBe(language);
  });

  it('auto-detects a multi-line block without language and shows no label', () => {
    const root = render('```\nimport json\ndef load(path):\n    with open(path) as f:\n        return json.load(f)\n```');
    expect(root.querySelector('.md-code-lang')).toBeNull();
    expect(root.querySelector('pre > code .hljs-keyword')).not.toBeNull();
  });

  it('labels an unregistered language and still highlights by detection', () => {
    const root = render('```rust\nfn main() {}\n```');
    expect(root.querySelector('.md-code-lang')!.textContent).toBe('rust');
    expect(root.querySelector('pre > code')!.className).toBe('hljs language-rust');
  });

  it('shows code too long to highlight as plain text, whole', () => {
    const code = 'const a = 1;\n'.repeat(MAX_HIGHLIGHTED_LENGTH / 10);
    const root = render('```js\n' + code + '```');
    const element = root.querySelector('pre > code')!;
    expect(element.querySelector('span')).toBeNull();
    expect(element.textContent).toBe(code.slice(0, -1));
  });

  it('treats indented code as a block without language', () => {
    const root = render('para\n\n    line one\n    line two\n');
    expect(root.querySelector('.md-code-block pre code')!.textContent).toBe('line one\nline two');
  });

  it('shows a thinking block as plain text in a quiet box', () => {
    const root = render('```thinking\nFirst <b>check</b> x\nthen y\n\n```');
    const box = root.querySelector('.md-thinking')!;
    expect(box.textContent).toBe('First <b>check</b> x\nthen y\n');
    expect(box.querySelector('*')).toBeNull();
    expect(root.querySelector('pre')).toBeNull();
  });

  it('leaves a Mermaid box with its source for the diagram loader', () => {
    const root = render('```mermaid\ngraph TD\nA["<img src=x onerror=alert(1)>"]-->B\n```');
    const box = root.querySelector('.md-mermaid')!;
    expect(box.getAttribute('data-state')).toBe('pending');
    expect(box.querySelector('.md-mermaid-source')!.textContent).toBe('graph TD\nA["<img src=x onerror=alert(1)>"]-->B\n');
    expect(box.querySelector('img')).toBeNull();
  });

  it.each([
    ['python', 'python'],
    ['C++ extra', 'c'],
    ['{.py}', null],
    ['', null],
  ])('reads the language of info string %j as %j', (info, language) => {
    expect(codeLanguage(info)).toBe(language);
  });
});

describe('math', () => {
  it('typesets inline and display math with KaTeX', () => {
    const root = render('Energy $E=mc^2$ and\n\n$$\n\\int_0^1 x\\,dx\n$$\n\nand $$a+b$$ inline.');
    expect(root.querySelector('p .katex')).not.toBeNull();
    expect(root.querySelectorAll('.md-math-display .katex-display')).toHaveLength(2);
    expect(root.querySelector('div.md-math-display .katex-html')!.textContent).toContain('∫');
    // Only the HTML form: no hidden MathML copy that would show twice in a pasted article.
    expect(root.querySelector('.katex-mathml, math')).toBeNull();
  });

  it('renders normalised backslash delimiters as math', () => {
    const root = render('Inline \\(a^2\\) and\n\\[\n\\frac{1}{2}\n\\]\n');
    expect(root.querySelector('p .katex')!.textContent).toBe('a2');
    expect(root.querySelector('.md-math-display .mfrac')).not.toBeNull();
    expect(root.textContent).not.toMatch(/\\[(\[]|\$/);
  });

  it('typesets CR LF text as it does LF text, math after a code fence included', () => {
    const text = 'Intro \\(a\\)\n\n```js\nlet x = 1;\n```\n\n\\[\nx^2\n\\]\n\nthen \\(y\\) end';
    const lf = render(text);
    const windows = render(text.replace(/\n/g, '\r\n'));
    expect(windows.querySelectorAll('.katex')).toHaveLength(3);
    expect(windows.querySelectorAll('.md-math-display .katex-display')).toHaveLength(1);
    expect(windows.textContent).not.toMatch(/\\[(\[]/);
    expect(windows.innerHTML).toBe(lf.innerHTML);
  });

  it('keeps prices as text', () => {
    const root = render('It costs $5 and $10, or $x$.');
    expect(root.querySelectorAll('.katex')).toHaveLength(1);
    expect(root.textContent).toContain('It costs $5 and $10, or');
  });

  it('shows malformed math in the error style instead of failing', () => {
    const root = render('bad $\\frac{1}{$ and \\(\\left( x\\) end');
    expect(root.querySelectorAll('.katex-error').length).toBeGreaterThan(0);
    expect(root.textContent).toContain('end');
  });

  it('leaves an unclosed display block as text', () => {
    const root = render('$$\nx + 1\n\nrest');
    expect(root.querySelector('.katex')).toBeNull();
    expect(root.textContent).toContain('rest');
  });

  it('does not trust link, class or image commands', () => {
    const root = render(
      '$\\href{javascript:alert(1)}{x}$ $\\url{https://e.com}$ $\\htmlData{x=1}{y}$ $\\includegraphics{https://e.com/a.png}$',
    );
    expect(root.querySelector('a, img, [data-x]')).toBeNull();
  });

  it('shows an over-long formula as its source in the error style instead of typesetting it', () => {
    const formula = 'x+'.repeat(MAX_FORMULA_LENGTH);
    const root = render(`$$\n${formula}\n$$`);
    const error = root.querySelector('.katex-error')!;
    expect(error.textContent).toBe(formula);
    expect(root.querySelector('.katex')).toBeNull();
  });

  it('stops macro expansion bombs with an error', () => {
    const root = render('$\\def\\a{\\a\\a}\\a$');
    expect(root.querySelector('.katex-error')).not.toBeNull();
  });
});

describe('text safety and GitHub extensions', () => {
  it('shows raw HTML as text', () => {
    const root = render('<script>alert(1)</script>\n\nhi <img src=x onerror=alert(1)> <b>bold</b>');
    expect(root.querySelector('script, img, b')).toBeNull();
    expect(root.textContent).toContain('<script>alert(1)</script>');
  });

  it.each([
    ['a line break in a table cell', '| a |\n|---|\n| one<br>two<br/>three<BR /> |', '<td>one<br>two<br>three<br></td>'],
    ['superscript, subscript, underline, highlight, key', 'x<sup>2</sup> H<SUB>2</SUB>O <u>u</u> <mark>m</mark> <kbd>Ctrl</kbd>', '<p>x<sup>2</sup> H<sub>2</sub>O <u>u</u> <mark>m</mark> <kbd>Ctrl</kbd></p>'],
    ['a tag inside emphasis and a link', '**E<sub>k</sub>** [x<sup>n</sup>](https://e.com)', '<p><strong>E<sub>k</sub></strong> <a href="https://e.com">x<sup>n</sup></a></p>'],
    ['a line break on its own line', 'a\n<br>\nb', '<p>a\n<br>\nb</p>'],
    ['an attribute keeps the tag escaped', '<sup class="x">2</sup> <br onclick="alert(1)">', '<p>&lt;sup class=&quot;x&quot;&gt;2&lt;/sup&gt; &lt;br onclick=&quot;alert(1)&quot;&gt;</p>'],
    ['other tags stay escaped', '<b>b</b> <i>i</i> <span>s</span> <sup2>', '<p>&lt;b&gt;b&lt;/b&gt; &lt;i&gt;i&lt;/i&gt; &lt;span&gt;s&lt;/span&gt; &lt;sup2&gt;</p>'],
    ['unpaired tags stay text', 'x<sup>2 and </sub> y', '<p>x&lt;sup&gt;2 and &lt;/sub&gt; y</p>'],
    ['badly nested tags: the pair that nests stays', '<u>a <mark>b</u> c</mark>', '<p>&lt;u&gt;a <mark>b&lt;/u&gt; c</mark></p>'],
    ['a pair cannot span two paragraphs', '<u>a\n\nb</u>', '<p>&lt;u&gt;a</p>\n<p>b&lt;/u&gt;</p>'],
    ['escaped and quoted tags stay text', '\\<br> `<br>`', '<p>&lt;br&gt; <code class="md-code-inline">&lt;br&gt;</code></p>'],
    ['self-closing forms other than br stay text', '</br> <sup/>', '<p>&lt;/br&gt; &lt;sup/&gt;</p>'],
  ])('lets through the short list of plain inline tags: %s', (_name, text, markup) => {
    expect(renderMarkdown(text)).toContain(markup);
  });

  it.each([
    ['[a](javascript:alert(1))'],
    ['[a](JAVASCRIPT:alert(1))'],
    ['[a](data:text/html;base64,PHNjcmlwdD4=)'],
    ['[a](vbscript:msgbox)'],
    ['<javascript:alert(1)>'],
  ])('refuses the dangerous link %s', (text) => {
    expect(render(text).querySelector('a')).toBeNull();
  });

  it('draws embedded images but only a placeholder for remote ones', () => {
    const root = render('![dot](data:image/png;base64,iVBORw0KGgo=) ![chart](https://e.com/c.png "Chart")');
    expect(root.querySelector('img')!.getAttribute('src')).toBe('data:image/png;base64,iVBORw0KGgo=');
    const remote = root.querySelector('.md-image-remote')!;
    expect(remote.getAttribute('data-src')).toBe('https://e.com/c.png');
    expect(remote.textContent).toBe('chart');
    expect(root.querySelectorAll('img')).toHaveLength(1);
  });

  it('renders tables, strikethrough, task lists, autolinks and footnotes', () => {
    const root = render(
      '| a | b |\n|---|---|\n| 1 | 2 |\n\n~~old~~ see https://example.com/x\n\n- [x] done\n- [ ] todo\n\nNote[^1].\n\n[^1]: The note.',
    );
    expect(root.querySelectorAll('table td')).toHaveLength(2);
    expect(root.querySelector('s')!.textContent).toBe('old');
    expect(root.querySelector('a[href="https://example.com/x"]')).not.toBeNull();
    const boxes = root.querySelectorAll<HTMLInputElement>('li.task-list-item input[type="checkbox"]');
    expect(Array.from(boxes).map((box) => [box.checked, box.disabled])).toEqual([
      [true, true],
      [false, true],
    ]);
    expect(root.querySelector('ul.contains-task-list')).not.toBeNull();
    expect(root.querySelector('.footnotes li')!.textContent).toContain('The note.');
  });

  it('keeps the text after lists nested deeper than markdown-it’s default limit', () => {
    const nested = Array.from({ length: 300 }, (_, i) => '  '.repeat(i) + '- level ' + i).join('\n');
    const root = render(nested + '\n\nafter the list');
    expect(root.querySelectorAll('li')).toHaveLength(300);
    expect(root.lastElementChild!.textContent).toBe('after the list');
  });

  it('shows the source when nesting is too deep to render at all', () => {
    const root = document.createElement('div');
    root.innerHTML = renderPreviewMarkup('>'.repeat(20000) + ' deep\n\nafter <b>quotes</b>');
    expect(root.querySelector('.md-render-error')!.textContent).toContain('内容嵌套过深');
    expect(root.querySelector('.md-source')!.textContent).toContain('after <b>quotes</b>');
  });
});
