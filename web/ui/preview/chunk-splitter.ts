/**
 * Cuts normalised Markdown into chunks that markdown-it parses on their own exactly as it parses
 * them inside the whole text, so a long answer can be parsed and shown a chunk at a time.
 *
 * A chunk ends before a line that starts in the first column after a blank line, unless that line
 * is a list item (it may continue a list) or a fenced code block is open. After a blank line such a
 * line closes every container (lists, quotes, footnote bodies and indented code need indentation to
 * go on, and nothing continues lazily after a blank line), so only a fenced code block or a "$$"
 * block can run across it. Fences are followed here; a fence that really belonged to a list item,
 * and a "$$" block, are caught by the parser, which hands the chunk back with `continueInside`.
 *
 * Text is fed in pieces (as the math normalisation produces it) and line breaks are turned into LF
 * and NUL into U+FFFD, as markdown-it does before parsing.
 */

interface OpenFence {
  readonly marker: string;
  readonly length: number;
}

/** What the parser found open at the end of a chunk it handed back. */
export type OpenAtEnd = { readonly fence: string } | { readonly math: true };

const FENCE_OPENING = /^ {0,3}(`{3,}|~{3,})(.*)$/;
const FENCE_CLOSING = /^ {0,3}(`{3,}|~{3,})[ \t]*$/;
const LIST_ITEM = /^(?:[*+-]|\d{1,9}[.)])(?:[ \t]|$)/;
const BLANK = /^[ \t]*$/;

function fenceOpenedBy(line: string): OpenFence | null {
  const match = FENCE_OPENING.exec(line);
  if (!match) return null;
  const fence = match[1]!;
  // A backquote fence's info string may not contain a backquote (that is inline code instead).
  if (fence[0] === '`' && match[2]!.includes('`')) return null;
  return { marker: fence[0]!, length: fence.length };
}

function closes(line: string, fence: OpenFence): boolean {
  const match = FENCE_CLOSING.exec(line);
  return match !== null && match[1]![0] === fence.marker && match[1]!.length >= fence.length;
}

function startsAChunk(line: string): boolean {
  const first = line.charCodeAt(0);
  return first !== 0x20 && first !== 0x09 && !LIST_ITEM.test(line);
}

export class ChunkSplitter {
  /** Text not handed out yet; whole lines up to `scanned` have been looked at. */
  private buffer = '';
  private scanned = 0;
  private heldCarriageReturn = false;
  private ended = false;
  private fence: OpenFence | null = null;
  private inMathBlock = false;
  private previousLineBlank = false;

  /** Adds the next piece of the text. */
  append(piece: string): void {
    let text = (this.heldCarriageReturn ? '\r' : '') + piece;
    // A CR at the end may be the first half of a CR LF split between two pieces.
    this.heldCarriageReturn = text.endsWith('\r');
    if (this.heldCarriageReturn) text = text.slice(0, -1);
    this.buffer += text.replace(/\r\n?/g, '\n').replace(/\0/g, '\uFFFD');
  }

  /** No more pieces follow. */
  end(): void {
    if (this.heldCarriageReturn) this.buffer += '\n';
    this.heldCarriageReturn = false;
    this.ended = true;
  }

  get isEnded(): boolean {
    return this.ended;
  }

  /** Whether text is left that `next` has not handed out. */
  get hasText(): boolean {
    return this.buffer.length > 0;
  }

  /**
   * The next chunk, or null when the pieces so far end inside it (append more) or nothing is left.
   * After `end()`, the rest of the text is the last chunk.
   */
  next(): string | null {
    const text = this.buffer;
    let lineStart = this.scanned;
    while (lineStart < text.length) {
      const lineBreak = text.indexOf('\n', lineStart);
      if (lineBreak === -1 && !this.ended) break; // the last line may not be complete yet
      const lineEnd = lineBreak === -1 ? text.length : lineBreak;
      const line = text.slice(lineStart, lineEnd);
      const nextLineStart = lineBreak === -1 ? text.length : lineBreak + 1;
      if (this.fence) {
        if (closes(line, this.fence)) this.fence = null;
        this.previousLineBlank = false;
      } else if (this.inMathBlock) {
        if (line.trimEnd().endsWith('$$')) this.inMathBlock = false;
        this.previousLineBlank = false;
      } else {
        const blank = BLANK.test(line);
        if (!blank && this.previousLineBlank && lineStart > 0 && startsAChunk(line)) {
          return this.handOut(lineStart);
        }
        this.fence = blank ? null : fenceOpenedBy(line);
        this.previousLineBlank = blank;
      }
      lineStart = nextLineStart;
    }
    this.scanned = lineStart;
    if (this.ended && this.buffer.length > 0) return this.handOut(this.buffer.length);
    return null;
  }

  /**
   * The parser found `chunk` (the last one handed out) ending inside a fenced code block or a "$$"
   * block: it is taken back and continued until that block closes.
   */
  continueInside(chunk: string, open: OpenAtEnd): void {
    this.buffer = chunk + this.buffer;
    this.scanned = chunk.length;
    this.previousLineBlank = false;
    if ('fence' in open) this.fence = { marker: open.fence[0]!, length: open.fence.length };
    else this.inMathBlock = true;
  }

  private handOut(end: number): string {
    const chunk = this.buffer.slice(0, end);
    this.buffer = this.buffer.slice(end);
    this.scanned = 0;
    this.previousLineBlank = false;
    this.fence = null;
    this.inMathBlock = false;
    return chunk;
  }
}
