/**
 * AI assistants write LaTeX with backslash delimiters (\( … \) and \[ … \]) that Markdown treats as
 * escaped brackets. Before rendering, those delimiters are rewritten into the dollar forms the math
 * syntax understands, and the brackets of escaped intervals ("\[0, 1)") are repaired. Fenced code is
 * never touched.
 *
 * Every step is a single left-to-right pass: the "shortest match" searches look their closers up in
 * precomputed position lists, so a long answer full of unmatched delimiters stays linear.
 */
import { fencedCodePieces } from './fenced-code-split';

const BLANK = /[ \t\u200B\uFEFF]/;

function isBlank(ch: string | undefined): boolean {
  return ch !== undefined && BLANK.test(ch);
}

/** Positions where `token` occurs in `text`, in increasing order. */
function positionsOf(text: string, token: string): number[] {
  const found: number[] = [];
  for (let at = text.indexOf(token); at !== -1; at = text.indexOf(token, at + 1)) found.push(at);
  return found;
}

/** First entry of the sorted `positions` at or after `min`, moving `cursor` forward only. */
function firstAtOrAfter(positions: number[], cursor: { i: number }, min: number): number {
  while (cursor.i < positions.length && positions[cursor.i]! < min) cursor.i++;
  return cursor.i < positions.length ? positions[cursor.i]! : -1;
}

/** Length of the line break (LF or CR LF) at `at`, or 0 when none starts there. */
function lineBreakLength(text: string, at: number): number {
  if (text[at] === '\n') return 1;
  return text[at] === '\r' && text[at + 1] === '\n' ? 2 : 0;
}

/**
 * Display blocks: at the start of the stretch or of a line, optional blanks, "\[", the shortest text
 * (across lines) up to a "\]" that is followed only by blanks up to the line's end, become a "$$"
 * block on lines of their own, written with the text's own line break.
 */
function convertDisplayBlocks(text: string, newline: string): string {
  const closers = positionsOf(text, '\\]').filter((at) => {
    let after = at + 2;
    while (isBlank(text[after])) after++;
    return after === text.length || lineBreakLength(text, after) > 0;
  });
  const closerCursor = { i: 0 };
  let out = '';
  let copiedUpTo = 0;
  let lineStart = 0;
  while (lineStart < text.length) {
    let at = lineStart;
    while (isBlank(text[at])) at++;
    const lineBreak = text.indexOf('\n', lineStart);
    const nextLine = lineBreak === -1 ? text.length : lineBreak + 1;
    if (text.startsWith('\\[', at)) {
      const closer = firstAtOrAfter(closers, closerCursor, at + 2);
      if (closer !== -1) {
        let end = closer + 2;
        while (isBlank(text[end])) end++;
        const inner = text.slice(at + 2, closer).trim();
        // The line break before the block is kept and the block gets lines of its own.
        out += text.slice(copiedUpTo, lineStart) + newline + '$$' + newline + inner + newline + '$$' + newline;
        copiedUpTo = end;
        lineStart = end + lineBreakLength(text, end);
        continue;
      }
    }
    lineStart = nextLine;
  }
  return out + text.slice(copiedUpTo);
}

const TEX_LOOKING = /\\[A-Za-z]|[_^{}]/;
const SHORT_ESCAPED_BRACKETS = /\\\[([^\]\n]{1,20})\\\]/g;
const ESCAPED_INTERVAL_OPENING = /(?<!\\)\\\[(\s*[+-]?[A-Za-z0-9][\w.,\s+-]*?)(\)|\]|\\\])/g;
const ESCAPED_INTERVAL_CLOSING = /\((\s*[+-]?[A-Za-z0-9][\w.,\s+-]*?)\\\]/g;

/** Escaped brackets around intervals and short non-math text lose their backslashes. */
function repairBrackets(text: string): string {
  if (!text.includes('\\[') && !text.includes('\\]')) return text;
  return text
    .replace(SHORT_ESCAPED_BRACKETS, (whole, inner: string) => (TEX_LOOKING.test(inner) ? whole : `[${inner}]`))
    .replace(ESCAPED_INTERVAL_OPENING, (_whole, inner: string, closer: string) => `[${inner}${closer === '\\]' ? ']' : closer}`)
    .replace(ESCAPED_INTERVAL_CLOSING, (_whole, inner: string) => `(${inner}]`);
}

/**
 * Replaces `open` … `close` pairs that sit on one line, taking the shortest non-empty inner text and
 * skipping openers preceded by a backslash. Pairs whose inner text is only white space are left as
 * written: turning them into "$$" or "$" would open math that swallows the following text.
 */
function convertSameLinePairs(text: string, open: string, close: string, dollars: string): string {
  if (!text.includes(open)) return text;
  const closers = positionsOf(text, close);
  const closerCursor = { i: 0 };
  let out = '';
  let copiedUpTo = 0;
  // The end of the opener's line, looked up again only once an opener lies past it, so that many
  // openers on one long line do not each scan to its end.
  let lineBreak = -1;
  let at = text.indexOf(open);
  while (at !== -1) {
    if (text[at - 1] === '\\') {
      at = text.indexOf(open, at + 1);
      continue;
    }
    const closer = firstAtOrAfter(closers, closerCursor, at + open.length + 1);
    if (lineBreak !== text.length && lineBreak < at) {
      lineBreak = text.indexOf('\n', at);
      if (lineBreak === -1) lineBreak = text.length;
    }
    const onSameLine = closer !== -1 && closer < lineBreak;
    const inner = onSameLine ? text.slice(at + open.length, closer).trim() : '';
    if (!onSameLine || inner === '') {
      at = text.indexOf(open, at + 1);
      continue;
    }
    out += text.slice(copiedUpTo, at) + dollars + inner + dollars;
    copiedUpTo = closer + close.length;
    at = text.indexOf(open, copiedUpTo);
  }
  return out + text.slice(copiedUpTo);
}

function normaliseStretch(stretch: string, newline: string): string {
  let text = convertDisplayBlocks(stretch, newline);
  text = repairBrackets(text);
  text = convertSameLinePairs(text, '\\(', '\\)', '$');
  text = convertSameLinePairs(text, '\\[', '\\]', '$$');
  return text;
}

/**
 * Rewrites backslash math delimiters into dollar math outside fenced code. Lines may end with LF or
 * CR LF; the lines added around display blocks use CR LF when the text does.
 */
export function normaliseMathDelimiters(text: string): string {
  let out = '';
  for (const piece of normalisedPieces(text)) out += piece;
  return out;
}

/**
 * The normalised text in consecutive pieces (fenced code blocks and the prose between them), so a
 * long answer can be normalised a piece at a time; joined, they are `normaliseMathDelimiters(text)`.
 */
export function* normalisedPieces(text: string): Generator<string> {
  if (text === '') return;
  if (!text.includes('\\[') && !text.includes('\\(')) {
    yield text;
    return;
  }
  const newline = text.includes('\r\n') ? '\r\n' : '\n';
  for (const piece of fencedCodePieces(text)) yield piece.code ? piece.text : normaliseStretch(piece.text, newline);
}
