import { expect, it } from 'vitest';
import MarkdownIt from 'markdown-it';
import footnote from 'markdown-it-footnote';
import { linearFootnoteTail } from '../ui/preview/footnote-linear-tail';

it('produces exactly the footnote plugin’s own output', () => {
  const text =
    Array.from({ length: 60 }, (_, i) => `Claim ${i}[^n${i}] and inline^[note ${i}] again[^n${i}].`).join('\n\n') +
    '\n\n' +
    Array.from({ length: 60 }, (_, i) => `[^n${i}]: Source ${i}\n\n    with a second paragraph ${i}.`).join('\n\n') +
    '\n\n[^unused]: never cited';
  const reference = new MarkdownIt().use(footnote).render(text);
  const linear = new MarkdownIt().use(footnote).use(linearFootnoteTail).render(text);
  expect(linear).toBe(reference);
  expect(linear.match(/class="footnote-item"/g)).toHaveLength(120);
});
