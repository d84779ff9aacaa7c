/**
 * Run by the service inside a rendered share page (in a script world of its own, which the page's
 * scripts cannot reach): reads the conversation and answers with plain data.
 */
import { extractConversation, type Conversation } from './platform-extractors';

/** Lone surrogates (cut emoji) would make the answer unreadable as JSON. */
function wellFormed(text: string): string {
  const withMethod = text as string & { toWellFormed?: () => string };
  return typeof withMethod.toWellFormed === 'function'
    ? withMethod.toWellFormed()
    : text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
}

export interface ExtractAnswer extends Conversation {
  /** Whether the page has finished loading (its late scripts may still add content). */
  complete: boolean;
  title: string;
}

export function extract(platform: string): ExtractAnswer {
  const conversation = extractConversation(document, platform);
  return {
    segments: conversation.segments.map((segment) => ({ type: segment.type, content: wellFormed(segment.content) })),
    found: conversation.found,
    complete: document.readyState === 'complete',
    title: wellFormed(document.title ?? ''),
  };
}
