import { describe, expect, it } from 'vitest';
import { escapeWithLongRunsCut, LONG_RUN_CHARS, LONG_RUN_SHOWN_CHARS } from '../ui/preview/long-runs';
import { renderMarkdown } from '../ui/preview/markdown-renderer';

const run = (length: number, letter = 'A') => letter.repeat(length);

function shownText(markup: string): string {
  const holder = document.createElement('div');
  holder.innerHTML = markup;
  return holder.textContent ?? '';
}

describe('runs without a break opportunity in the preview', () => {
  it.each([
    ['a run at the limit is shown whole', run(LONG_RUN_CHARS), run(LONG_RUN_CHARS)],
    ['a longer run shows its start and what it leaves out', run(LONG_RUN_CHARS + 1), `${run(LONG_RUN_SHOWN_CHARS)}…（此处省略 ${LONG_RUN_CHARS + 1 - LONG_RUN_SHOWN_CHARS} 个字符）`],
    ['each run is judged on its own', `${run(LONG_RUN_CHARS)} ${run(LONG_RUN_CHARS)}`, `${run(LONG_RUN_CHARS)} ${run(LONG_RUN_CHARS)}`],
    ['text around a long run stays', `前 ${run(5000, 'x')}\n后`, `前 ${run(LONG_RUN_SHOWN_CHARS, 'x')}…（此处省略 ${5000 - LONG_RUN_SHOWN_CHARS} 个字符）\n后`],
    ['Chinese breaks anywhere and is never cut', run(5000, '中'), run(5000, '中')],
    ['markup characters stay escaped', `<b>&${run(3000, '<')}`, `<b>&${run(LONG_RUN_SHOWN_CHARS - 4, '<')}…（此处省略 ${3004 - LONG_RUN_SHOWN_CHARS} 个字符）`],
  ])('%s', (_name, text, shown) => {
    expect(shownText(escapeWithLongRunsCut(text))).toBe(shown);
  });

  it('never cuts between the halves of a character outside the basic plane', () => {
    const text = 'a'.repeat(LONG_RUN_SHOWN_CHARS - 1) + '😀'.repeat(2000);
    const shown = shownText(escapeWithLongRunsCut(text)).split('…')[0]!;
    expect(shown).toBe('a'.repeat(LONG_RUN_SHOWN_CHARS - 1) + '😀');
  });

  it('a megabyte-long base64 line renders as its start and a note, and the paragraphs after it', () => {
    let base64 = '';
    const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
    for (let i = 0; i < 1024 * 1024; i++) base64 += alphabet[(i * 7919) % 64];
    const markup = renderMarkdown(`# 图片\n\n${base64}\n\n之后的段落 \`${base64}\`\n`);
    const holder = document.createElement('div');
    holder.innerHTML = markup;
    expect(holder.querySelector('h1')?.textContent).toBe('图片');
    expect(holder.querySelectorAll('.md-elided')).toHaveLength(2);
    expect(holder.querySelector('p')!.textContent!.length).toBeLessThan(LONG_RUN_SHOWN_CHARS + 40);
    expect(holder.textContent).toContain('之后的段落');
    expect(markup.length).toBeLessThan(4 * LONG_RUN_SHOWN_CHARS + 1000);
  });
});
