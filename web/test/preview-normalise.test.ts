import { describe, expect, it } from 'vitest';
import { normaliseMathDelimiters } from '../ui/preview/normalise-math';
import { splitFencedCode } from '../ui/preview/fenced-code-split';

const CASES: [string, string, string][] = [
  ['display block on its own line', 'before\n\\[x^2\\]\nafter', 'before\n\n$$\nx^2\n$$\n\nafter'],
  ['display block at the very start, spanning lines', '\\[\n  a + b\n  = c \\]  \nend', '\n$$\na + b\n  = c\n$$\n\nend'],
  ['display block indented with blanks', 'x\n \t\u200B\\[ y \\]', 'x\n\n$$\ny\n$$\n'],
  ['display block ends at the first closer followed by the line end', '\\[a \\] b\nc\\]\nz', '\n$$\na \\] b\nc\n$$\n\nz'],
  ['same line inside a backquote fence is untouched', '```\n\\[x^2\\]\n```', '```\n\\[x^2\\]\n```'],
  ['same line inside an indented tilde fence is untouched', 'a \\(b\\)\n  ~~~tex\n  \\[x^2\\]\n  ~~~\n\\(c\\)', 'a $b$\n  ~~~tex\n  \\[x^2\\]\n  ~~~\n$c$'],
  ['unclosed fence protects the rest of the text', 'a \\(x\\)\n```js\n\\(y\\)\nmore \\[z\\]', 'a $x$\n```js\n\\(y\\)\nmore \\[z\\]'],
  ['a closer with another fence kind does not close', '~~~\n```\n\\(y\\)\n', '~~~\n```\n\\(y\\)\n'],
  ['escaped half-open interval keeps its closer', 'x in \\[0, 1) here', 'x in [0, 1) here'],
  ['escaped closed interval', 'x in \\[0, 1\\] here', 'x in [0, 1] here'],
  ['signed interval', 'range \\[ -1.5, +2\\]', 'range [ -1.5, +2]'],
  ['parenthesis with an escaped closing bracket', 'x in (0, 1\\] and \\(y\\)', 'x in (0, 1] and $y$'],
  ['a lone escaped closer without any opener is left alone', 'x in (0, 1\\] ok', 'x in (0, 1\\] ok'],
  ['single letter between escaped brackets', 'item \\[x\\] done', 'item [x] done'],
  ['Greek-letter command stays math', 'angle \\[\\alpha\\] here', 'angle $$\\alpha$$ here'],
  ['superscript stays math', 'see \\[x^2\\] now', 'see $$x^2$$ now'],
  // A word-character run is read as an interval bound, so a bare subscript loses its math.
  ['subscript written like an interval bound', 'see \\[a_1\\] now', 'see [a_1] now'],
  ['inline math', 'sum \\(a+b\\) here', 'sum $a+b$ here'],
  ['inline math is trimmed', 'sum \\( a+b \\) here', 'sum $a+b$ here'],
  ['doubled backslash before the opening parenthesis', 'keep \\\\(a+b\\) as is', 'keep \\\\(a+b\\) as is'],
  ['inline math does not cross lines', 'open \\(a\nb\\) close', 'open \\(a\nb\\) close'],
  ['shortest inline match', '\\(a\\) and \\(b\\)', '$a$ and $b$'],
  ['long single-line bracket math', 'mid \\[\\frac{a}{b} + \\sqrt{c}\\] line', 'mid $$\\frac{a}{b} + \\sqrt{c}$$ line'],
  ['unclosed openers, then a pair on the next line', 'a \\(x \\(y\nz \\(w\\)', 'a \\(x \\(y\nz $w$'],
  ['pairs on later lines after an unclosed opener', '\\(a\n\\(b\\)\n\\(c\\) \\(d', '\\(a\n$b$\n$c$ \\(d'],
  ['a closer on the next line does not close', 'one \\(a \\(b\nc\\) two', 'one \\(a \\(b\nc\\) two'],
  ['blank-only inline pair is left as written', 'empty \\(  \\) pair', 'empty \\(  \\) pair'],
  ['no delimiters: unchanged', 'plain $x$ text \\] only', 'plain $x$ text \\] only'],
  ['empty text', '', ''],
];

const crlf = (text: string) => text.replace(/\n/g, '\r\n');

describe('normaliseMathDelimiters', () => {
  it.each(CASES)('%s', (_name, input, expected) => {
    expect(normaliseMathDelimiters(input)).toBe(expected);
  });

  // Clipboard text on Windows ends its lines with CR LF: every case reads the same with them.
  it.each(CASES)('with CR LF line breaks: %s', (_name, input, expected) => {
    expect(normaliseMathDelimiters(crlf(input))).toBe(crlf(expected));
  });

  it('stays linear on thousands of unmatched openers', () => {
    // Also on one long line (a pasted base64 picture, say) whose closers come only after it.
    const hostile =
      '\\( \\[ ('.repeat(20000) + '\n' + '\\[\n'.repeat(20000) + '\\( x '.repeat(100000) + '\n\\)';
    // Nothing here matches, so nothing changes; a quadratic search would make this test crawl.
    expect(normaliseMathDelimiters(hostile) === hostile).toBe(true);
  });
});

describe('splitFencedCode', () => {
  it('returns prose and code pieces that join back to the text', () => {
    const text = 'intro\n  ```py\ncode\n  ```  \nmid\n~~~\nx\n~~~\ntail';
    const pieces = splitFencedCode(text);
    expect(pieces.map((p) => p.code)).toEqual([false, true, false, true, false]);
    expect(pieces[1]!.text).toBe('  ```py\ncode\n  ```  ');
    expect(pieces.map((p) => p.text).join('')).toBe(text);
  });

  it('closes a fence on a line ended by CR LF and leaves the break to the prose', () => {
    const pieces = splitFencedCode('a\r\n```py\r\nx = 1\r\n```  \r\nb');
    expect(pieces).toEqual([
      { code: false, text: 'a\r\n' },
      { code: true, text: '```py\r\nx = 1\r\n```  ' },
      { code: false, text: '\r\nb' },
    ]);
  });

  it('needs the same indentation or none on the closing line', () => {
    const pieces = splitFencedCode('  ```\na\n    ```\nb\n```\nc');
    expect(pieces).toEqual([{ code: true, text: '  ```\na\n    ```\nb\n```' }, { code: false, text: '\nc' }]);
  });
});
