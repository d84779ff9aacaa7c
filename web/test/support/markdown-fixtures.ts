/**
 * Markdown that exercises everything one part of an answer can change in another, or that a
 * cut between chunks could break: the preview must render each the same whether whole or in parts.
 */
import { longAnswer } from '../../e2e/fixtures/long-answer';

export const MARKDOWN_FIXTURES: [string, string][] = [
  ['math in both delimiter styles', 'Inline \\(a^2\\) and $b$.\n\n\\[\n\\frac{1}{2}\n\\]\n\n$$\nx\n\ny\n$$\n\nafter $$z$$ end\n'],
  ['code: fenced, tilde, indented, unclosed', '```js\nlet a = 1;\n\n\nlet b = 2;\n```\n\n~~~~\n```\nnot closed by backquotes\n\n~~~~\n\n    indented\n\n    still code\n\ntext\n\n```python\nnever closed\n\nx = 1\n'],
  ['a table beside paragraphs', 'Intro\n\n| a | b |\n|---|:-:|\n| $x$ | `y` |\n| 2<br>3 | **z** |\n\nafter\n'],
  ['loose and tight lists with blank lines between items', '- one\n\n- two\n\n  continued\n\n- three\n\n1. a\n2. b\n\n\n3. c\n\n* other marker\n\nplain\n\n+ plus\n- minus\n'],
  ['a list item holding a fence that the list closes', '- item\n  ```\n  code\n\n  more\n\nafter the list\n  ```\n\nstill after\n\n```\nreal fence\n\nx\n```\n\nend\n'],
  ['a list item fence closed implicitly, then a fence at column 2', '- ```\n  code\nno-lazy line\n  ```\n  more\n\nx\n\ny\n'],
  ['footnotes defined after use, used twice, inline and unused', 'A[^a] and B[^b] then A again[^a] and ^[inline *note*].\n\n[^unused]: never used\n\nmiddle\n\n[^b]: Bee with https://example.com link.\n\n[^a]: Ay with $x$.\n\n    indented continuation\n'],
  ['footnote definitions repeated and inside a list', 'Ref[^x].\n\n- [^x]: in a list\n\n[^x]: second definition\n\nmore[^x]\n'],
  ['footnotes used before, between and after their definitions, each in a chunk of its own', 'A[^a] and B[^b].\n\n[^a]: first, citing [^b]\n\nC[^a] then D[^b] and E[^c].\n\n[^b]: second\n\nF[^b] G[^a]\n\n[^c]: third\n\n[^a]: again\n\nH[^c]\n'],
  ['a footnote and a reference defined in the same chunk as their last use', 'X[^z] [r]\n\nY[^z] [r]\n[^z]: zed\n[r]: https://example.com/r\n\nZ[^z] [r]\n'],
  ['reference links defined later and in a quote', 'See [the site][site] and [other].\n\nText\n\n> [other]: https://other.example/o "Other"\n\n[site]: https://example.com/s\n[SITE]: https://ignored.example\n'],
  ['task lists and safe inline HTML', '- [x] done <sup>1</sup>\n- [ ] todo\n\n<u>under</u> <b>not</b> <kbd>Ctrl</kbd>\n\n1. [ ] ordered\n'],
  ['Mermaid and thinking boxes', '```thinking\nwhy\n```\n\n```mermaid\ngraph TD\n\nA-->B\n```\n\nafter\n'],
  ['unmatched delimiters', '$\\left( x$ and \\(\\frac{1}{\\) and $$\\sqrt{$$\n\n$$\n\\frac{1}{\n\nrest *a **b\n\n`open code\n\n[open link\n'],
  ['a "$$" block whose closer follows blank lines', 'Start\n\n$$\na\n\nb\n\nc $$\n\nend\n'],
  ['a "$$" line interrupting a paragraph', 'para line\n$$\nx\n\ny\n$$\nmore\n\nlast\n'],
  ['headings, quotes, rules and setext', '# H1\ntext\n\nSetext\n===\n\n> quote\n\n> again\n\n---\n\n***\n\n## H2 ##\n'],
  ['CR LF input with math and fences', 'Intro \\(a\\)\r\n\r\n```js\r\nlet x = 1;\r\n\r\n```\r\n\r\n\\[\r\nx^2\r\n\\]\r\n\r\nthen \\(y\\) end[^n]\r\n\r\n[^n]: note\r\n'],
  ['NUL and lone CR', 'a\u0000b\rline two\n\nc\n'],
  ['no blank lines at all', '# T\npara\n- a\n- b\n> q\n```\nc\n```\n| a |\n|---|\n| b |\n'],
  ['a long answer with everything', longAnswer(6)],
];

