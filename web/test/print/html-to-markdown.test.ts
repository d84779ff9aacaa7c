import { describe, expect, it } from 'vitest';
import { codeLanguage, htmlToMarkdown } from '../../print/share/html-to-markdown';
import { extractConversation } from '../../print/share/platform-extractors';

function element(html: string): HTMLElement {
  const root = document.createElement('div');
  root.innerHTML = html;
  return root;
}

describe('htmlToMarkdown', () => {
  it.each([
    ['headings and paragraphs', '<h2>标题 <em>一</em></h2><p>第一段</p><p>第二段</p>', '## 标题 *一*\n\n第一段\n\n第二段'],
    ['emphasis and strike', '<p><strong>粗</strong> <em>斜</em> <del>删</del></p>', '**粗** *斜* ~~删~~'],
    ['nested lists', '<ol start="3"><li>三<ul><li>子</li></ul></li><li>四</li></ol>', '3. 三\n   - 子\n4. 四'],
    ['quotes', '<blockquote><p>引</p><p>文</p></blockquote>', '> 引\n>\n> 文'],
    ['links with safe schemes only', '<p><a href="https://a.example/x y">甲</a> <a href="javascript:alert(1)">乙</a></p>', '[甲](https://a.example/x%20y) 乙'],
    ['line breaks', '<p>一<br>二</p>', '一\\\n二'],
    ['rules', '<p>上</p><hr><p>下</p>', '上\n\n---\n\n下'],
    ['text that looks like syntax', '<p>1. 不是列表 *星* $5 [x]</p>', '1\\. 不是列表 \\*星\\* \\$5 \\[x\\]'],
    ['inline code with backticks', '<p><code>a`b</code></p>', '``a`b``'],
  ])('%s', (_name, html, markdown) => {
    expect(htmlToMarkdown(element(html))).toBe(markdown);
  });

  it('keeps code blocks verbatim with their language and a fence longer than any inside', () => {
    const root = element('<pre><code class="language-TypeScript">const a = "```";\n  indented *x*\n</code></pre>');
    expect(htmlToMarkdown(root)).toBe('````typescript\nconst a = "```";\n  indented *x*\n````');
  });

  it('takes a code block language from the header above it', () => {
    const root = element('<div><div class="head"><span>bash</span><button>复制</button></div><pre>ls -la</pre></div>');
    expect(codeLanguage(root.querySelector('pre')!)).toBe('bash');
    expect(htmlToMarkdown(root)).toBe('```bash\nls -la\n```');
  });

  it('turns tables into GitHub tables with escaped pipes and line breaks kept', () => {
    const root = element(
      '<table><thead><tr><th>名</th><th>值</th></tr></thead><tbody><tr><td>a|b</td><td>一<br>二</td></tr><tr><td>短</td></tr></tbody></table>',
    );
    expect(htmlToMarkdown(root)).toBe('| 名 | 值 |\n| --- | --- |\n| a\\|b | 一\\<br>二 |\n| 短 |   |');
  });

  it('reads formulas from their TeX source, not from the typeset glyphs', () => {
    const root = element(
      '<p>设 <span class="katex"><span class="katex-mathml"><math><semantics><annotation encoding="application/x-tex">x_1</annotation></semantics></math></span><span class="katex-html" aria-hidden="true">x1</span></span> 为根</p>' +
        '<span class="katex-display"><span class="katex"><annotation encoding="application/x-tex">\\sum_i x_i</annotation><span class="katex-html">∑</span></span></span>' +
        '<p><script type="math/tex">a+b</script> 与 <span data-latex="c^2">c²</span></p>' +
        '<script type="math/tex; mode=display">e^{i\\pi}</script>',
    );
    expect(htmlToMarkdown(root)).toBe('设 $x_1$ 为根\n\n$$\n\\sum_i x_i\n$$\n\n$a+b$ 与 $c^2$\n\n$$\ne^{i\\pi}\n$$');
  });

  it('leaves out the page interface: buttons, icons, hidden parts and scripts', () => {
    const root = element(
      '<p>正文</p><button>复制</button><svg><text>图标</text></svg><div hidden>隐藏</div><div style="display:none">也隐藏</div><div aria-hidden="true">读屏隐藏</div><script>var x = 1;</script><style>p{}</style>',
    );
    expect(htmlToMarkdown(root)).toBe('正文');
  });

  it('leaves out the elements it is told to', () => {
    const root = element('<div class="think">想</div><p>答</p>');
    expect(htmlToMarkdown(root, { exclude: [root.querySelector('.think')!] })).toBe('答');
  });
});

describe('extractConversation', () => {
  it('splits a platform page into user, thinking and answer segments', () => {
    document.body.innerHTML =
      '<div class="ds-message" data-role="user"><div class="ds-markdown"><p>问</p></div></div>' +
      '<div class="ds-message" data-role="assistant"><div class="ds-think-content">想</div><div class="ds-markdown"><p>答</p></div><button>重新生成</button></div>';
    expect(extractConversation(document, 'deepseek')).toEqual({
      found: 'platform',
      segments: [
        { type: 'user', content: '问' },
        { type: 'cot', content: '想' },
        { type: 'assistant', content: '答' },
      ],
    });
  });

  it('falls back to role marks, then to the main text of the page', () => {
    document.body.innerHTML = '<div data-role="user">问</div><div data-role="assistant"><div data-role="assistant">答</div></div>';
    expect(extractConversation(document, 'unknown')).toEqual({
      found: 'roles',
      segments: [
        { type: 'user', content: '问' },
        { type: 'assistant', content: '答' },
      ],
    });
    document.body.innerHTML = '<nav>菜单</nav><main><p>唯一的回答</p></main>';
    expect(extractConversation(document, 'unknown')).toEqual({
      found: 'page',
      segments: [{ type: 'assistant', content: '唯一的回答' }],
    });
  });

  it('finds nothing in a page whose messages have not appeared yet', () => {
    document.body.innerHTML = '<div id="app"></div>';
    expect(extractConversation(document, 'deepseek').segments).toEqual([]);
  });
});
