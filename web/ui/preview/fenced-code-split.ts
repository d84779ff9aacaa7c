/**
 * Splits Markdown text into fenced code blocks and the prose stretches between them, so that the
 * math-delimiter repairs never touch code. A fence opens at the start of a line (after optional
 * spaces or tabs) with three backquotes or three tildes and closes at the first later line made of
 * the same indentation (or none), the same fence and trailing spaces or tabs. A fence that is never
 * closed runs to the end of the text, which keeps half-typed code safe from rewriting.
 *
 * Lines end with LF or CR LF (clipboard text on Windows): the CR belongs to the line break, never
 * to a line's content.
 */

export interface TextPiece {
  readonly code: boolean;
  readonly text: string;
}

const OPENING_FENCE = /^([ \t]*)(```|~~~)/;

/** Index just past the line that starts at `start` (past its line break), or the text length. */
function nextLineStart(text: string, start: number): number {
  const lineBreak = text.indexOf('\n', start);
  return lineBreak === -1 ? text.length : lineBreak + 1;
}

/** The line that starts at `start`, without its line break (LF or CR LF). */
function lineAt(text: string, start: number): string {
  const lineBreak = text.indexOf('\n', start);
  if (lineBreak === -1) return text.slice(start);
  return text.slice(start, text[lineBreak - 1] === '\r' ? lineBreak - 1 : lineBreak);
}

function isClosingLine(line: string, indent: string, fence: string): boolean {
  let rest = line;
  if (indent !== '' && rest.startsWith(indent)) rest = rest.slice(indent.length);
  if (!rest.startsWith(fence)) return false;
  return /^[ \t]*$/.test(rest.slice(fence.length));
}

export function splitFencedCode(text: string): TextPiece[] {
  return Array.from(fencedCodePieces(text));
}

/** The same pieces one at a time, so a long text can be taken apart in slices. */
export function* fencedCodePieces(text: string): Generator<TextPiece> {
  let proseStart = 0;
  let lineStart = 0;
  while (lineStart < text.length) {
    const opening = OPENING_FENCE.exec(lineAt(text, lineStart));
    if (!opening) {
      lineStart = nextLineStart(text, lineStart);
      continue;
    }
    const [, indent, fence] = opening as unknown as [string, string, string];
    // The block ends with its closing line (without that line's break) or at the end of the text.
    let blockEnd = text.length;
    let scan = nextLineStart(text, lineStart);
    while (scan < text.length) {
      const line = lineAt(text, scan);
      if (isClosingLine(line, indent, fence)) {
        blockEnd = scan + line.length;
        break;
      }
      scan = nextLineStart(text, scan);
    }
    if (lineStart > proseStart) yield { code: false, text: text.slice(proseStart, lineStart) };
    yield { code: true, text: text.slice(lineStart, blockEnd) };
    proseStart = blockEnd;
    // The closing line's own break belongs to the prose that follows.
    lineStart = nextLineStart(text, blockEnd);
  }
  if (proseStart < text.length) yield { code: false, text: text.slice(proseStart) };
}
