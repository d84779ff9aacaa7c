import { describe, expect, it } from 'vitest';
import { ChunkedDocument, type ChunkOutput } from '../ui/preview/chunked-document';
import { ChunkSplitter } from '../ui/preview/chunk-splitter';
import { FOOTNOTE_LIST_SELECTOR } from '../ui/preview/footnote-section';
import { renderMarkdown } from '../ui/preview/markdown-renderer';
import { longAnswer } from '../e2e/fixtures/long-answer';
import { MARKDOWN_FIXTURES } from './support/markdown-fixtures';

/**
 * Renders chunk by chunk as the preview does; the first `provisionalSteps` steps may render early.
 * Further parts of a chunk (the footnote section) are joined to it, as the preview enters them.
 */
function renderInChunks(text: string, provisionalSteps = 0, notesPerPart?: number) {
  const chunked = new ChunkedDocument(text, undefined, notesPerPart);
  const parts: string[] = [];
  const outputs: ChunkOutput[] = [];
  for (let step = 0; ; step++) {
    const result = chunked.step({ defer: false, provisional: step < provisionalSteps });
    if (result === 'done') break;
    if (result === 'working') continue;
    outputs.push(result);
    parts[result.index] = result.into === null ? result.markup : joined(parts[result.index]!, result.markup, result.into);
  }
  return { markup: parts.join(''), chunks: parts.length, outputs };
}

/** `markup` with `more` at the end of the element `into` selects in it, as the preview enters it. */
function joined(markup: string, more: string, into: string): string {
  const template = document.createElement('template');
  template.innerHTML = markup;
  const container = template.content.querySelector(into)!;
  const added = document.createElement('template');
  added.innerHTML = more;
  container.append(added.content);
  return template.innerHTML;
}

/** Markup as the page's parser gives it back (what the preview's elements serialise to). */
function asParsed(markup: string): string {
  const template = document.createElement('template');
  template.innerHTML = markup;
  return template.innerHTML;
}

describe('rendering in chunks', () => {
  it.each(MARKDOWN_FIXTURES)('gives the markup of the whole text: %s', (_name, text) => {
    const whole = renderMarkdown(text);
    expect(renderInChunks(text).markup).toBe(whole);
    expect(renderInChunks(text, 3).markup).toBe(whole);
  });

  it('really cuts a long answer into many chunks', () => {
    expect(renderInChunks(longAnswer(6)).chunks).toBeGreaterThan(50);
  });

  it('gives the same markup for a text cut into any pieces', () => {
    const text = 'a\n\n```\nx\r\n\r\ny\n```\r\n\r\n- l\n\nb\n';
    const whole = new ChunkSplitter();
    whole.append(text);
    whole.end();
    const cut = new ChunkSplitter();
    for (const ch of text) cut.append(ch);
    cut.end();
    const drain = (splitter: ChunkSplitter) => {
      const chunks: string[] = [];
      for (let chunk = splitter.next(); chunk !== null; chunk = splitter.next()) chunks.push(chunk);
      return chunks;
    };
    const chunks = drain(whole);
    expect(drain(cut)).toEqual(chunks);
    // No cut inside the fence, nor before a list item (it could continue a list above).
    expect(chunks).toEqual(['a\n\n', '```\nx\n\ny\n```\n\n- l\n\n', 'b\n']);
  });

  describe('the footnote section, a few notes at a time', () => {
    // Notes used out of order and twice, an inline note, a note of two paragraphs with a list,
    // notes with math and code, a note defined but never used, and one used before its definition.
    const text = [
      'First[^b] and second[^a], again[^b], inline^[an *inline* note with $y$].',
      '',
      '[^a]: Note a with $x^2$ and `code`.',
      '',
      '[^b]: Note b, first paragraph.',
      '',
      '    - an item',
      '    - another',
      '',
      '    Second paragraph of b.',
      '',
      '[^unused]: Never cited.',
      '',
      'Later[^c][^d][^e] and [^f].',
      '',
      ...['c', 'd', 'e', 'f'].map((label) => `[^${label}]: Note ${label}.\n`),
    ].join('\n');
    const whole = renderMarkdown(text);
    const NOTES = 7;

    it.each([1, 2, 3, 7, 100])('entered in its list, the parts are the whole text’s section (%i notes a part)', (notesPerPart) => {
      const { markup, outputs } = renderInChunks(text, 0, notesPerPart);
      expect(asParsed(markup)).toBe(asParsed(whole));
      const section = outputs.slice(outputs.findIndex((output) => output.markup.includes('footnotes-sep')));
      expect(section).toHaveLength(Math.ceil(NOTES / notesPerPart));
      expect(section.map((output) => output.into)).toEqual(section.map((_, i) => (i === 0 ? null : FOOTNOTE_LIST_SELECTOR)));
      expect(new Set(section.map((output) => output.index)).size).toBe(1);
      // Each part holds whole notes, in order.
      const ids = section.map((output) => Array.from(output.markup.matchAll(/<li id="fn(\d+)"/g), (match) => Number(match[1])));
      expect(ids.flat()).toEqual(Array.from({ length: NOTES }, (_, i) => i + 1));
      for (const notes of ids) expect(notes.length).toBeLessThanOrEqual(notesPerPart);
    });

    it('gives the same parts when the first screen was rendered before the definitions were known', () => {
      expect(asParsed(renderInChunks(text, 3, 2).markup)).toBe(asParsed(whole));
    });
  });
});

