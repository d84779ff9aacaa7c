import { describe, expect, it } from 'vitest';
import { ChunkedDocument } from '../ui/preview/chunked-document';
import { ChunkSplitter } from '../ui/preview/chunk-splitter';
import { renderMarkdown } from '../ui/preview/markdown-renderer';
import { longAnswer } from '../e2e/fixtures/long-answer';
import { MARKDOWN_FIXTURES } from './support/markdown-fixtures';

/** Renders chunk by chunk as the preview does; the first `provisionalSteps` steps may render early. */
function renderInChunks(text: string, provisionalSteps = 0): { markup: string; chunks: number } {
  const document = new ChunkedDocument(text);
  const parts: string[] = [];
  for (let step = 0; ; step++) {
    const result = document.step({ defer: false, provisional: step < provisionalSteps });
    if (result === 'done') break;
    if (result === 'working') continue;
    parts[result.index] = result.markup;
  }
  return { markup: parts.join(''), chunks: parts.length };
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
});
