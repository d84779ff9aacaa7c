import { describe, expect, it } from 'vitest';
import { highlightCode } from '../ui/preview/highlight-code';

// A keyword of each language marked as the grammar marks it: the language was known by that name.
const CASES: Array<[string, string, string]> = [
  ['c', 'int main(void) { return 0; }', '<span class="hljs-type">int</span>'],
  ['cpp', 'template <typename T> class Box {};', '<span class="hljs-keyword">template</span>'],
  ['c++', 'namespace app {}', '<span class="hljs-keyword">namespace</span>'],
  ['java', 'public class Main {}', '<span class="hljs-keyword">public</span>'],
  ['go', 'func main() {}', '<span class="hljs-keyword">func</span>'],
  ['rust', 'fn main() { let x = 1; }', '<span class="hljs-keyword">fn</span>'],
  ['sh', 'if [ -f x ]; then echo hi; fi', '<span class="hljs-keyword">if</span>'],
  ['sql', 'SELECT id FROM users;', '<span class="hljs-keyword">SELECT</span>'],
  ['json', '{"a": 1}', '<span class="hljs-attr">&quot;a&quot;</span>'],
  ['yaml', 'name: app', '<span class="hljs-attr">name:</span>'],
  ['html', '<div class="a"></div>', '<span class="hljs-name">div</span>'],
  ['css', '.a { color: red; }', '<span class="hljs-attribute">color</span>'],
  ['ts', 'interface A { b: string }', '<span class="hljs-keyword">interface</span>'],
  ['kotlin', 'fun main() {}', '<span class="hljs-keyword">fun</span>'],
  ['csharp', 'using System;', '<span class="hljs-keyword">using</span>'],
];

describe('code highlighting', () => {
  it.each(CASES)('knows %s', (language, code, marked) => {
    expect(highlightCode(code, language)).toContain(marked);
  });

  it('leaves an unknown language name to detection among the common ones, text escaped', () => {
    const markup = highlightCode('<b>&</b>', 'no-such-language');
    expect(markup).not.toContain('<b>');
  });
});
