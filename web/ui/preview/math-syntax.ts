/**
 * Dollar math for markdown-it: "$…$" inline, "$$…$$" inside a paragraph (typeset as display math),
 * and "$$" blocks on lines of their own (one line "$$ x $$" or several lines up to a line ending in
 * "$$"). Single dollars follow the usual chat conventions so prices survive: the opener must be
 * followed by a non-blank, the closer preceded by a non-blank and not followed by a digit.
 *
 * Closers are looked up in position lists computed once per inline text, so a paragraph full of
 * unpaired dollars is parsed in linear time; the block rule remembers a failed search for the same
 * reason.
 */
import type { MarkdownIt, StateBlock, StateInline } from 'markdown-it';
import { escapeHtml } from './highlight-code';
import { typesetMath } from './typeset-math';

const DOLLAR = 0x24;

function isSpace(ch: string | undefined): boolean {
  return ch === undefined || /\s/.test(ch);
}

function isDigit(ch: string | undefined): boolean {
  return ch !== undefined && ch >= '0' && ch <= '9';
}

interface CloserLists {
  src: string;
  /** Every unescaped lone "$", and whether it may close inline math. */
  singles: number[];
  singleCloses: boolean[];
  doubles: number[];
}

let lastLists: CloserLists | null = null;

function closerLists(src: string): CloserLists {
  if (lastLists?.src === src) return lastLists;
  const singles: number[] = [];
  const singleCloses: boolean[] = [];
  const doubles: number[] = [];
  for (let at = src.indexOf('$'); at !== -1; at = src.indexOf('$', at + 1)) {
    const before = src[at - 1];
    if (before === '\\') continue;
    if (src.charCodeAt(at + 1) === DOLLAR) {
      doubles.push(at);
      at++; // "$$" is one closer, never two singles.
      continue;
    }
    singles.push(at);
    singleCloses.push(!isSpace(before) && !isDigit(src[at + 1]));
  }
  lastLists = { src, singles, singleCloses, doubles };
  return lastLists;
}

/** Index of the first entry of the sorted list that is ≥ min (the length when there is none). */
function firstIndexAtLeast(sorted: number[], min: number): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (sorted[mid]! < min) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * The closer of math opened at `pos`: for "$$" the next "$$"; for "$" the next lone "$", which must
 * be a valid closer ("$5 and $10" stays text instead of swallowing everything up to a later "$").
 */
function closerOf(lists: CloserLists, pos: number, double: boolean): number {
  if (double) {
    const i = firstIndexAtLeast(lists.doubles, pos + 3);
    return i < lists.doubles.length ? lists.doubles[i]! : -1;
  }
  const i = firstIndexAtLeast(lists.singles, pos + 2);
  return i < lists.singles.length && lists.singleCloses[i] ? lists.singles[i]! : -1;
}

function inlineMath(state: StateInline, silent: boolean): boolean {
  const { src, pos, posMax } = state;
  if (src.charCodeAt(pos) !== DOLLAR) return false;
  const lists = closerLists(src);
  const double = src.charCodeAt(pos + 1) === DOLLAR;
  const open = double ? 2 : 1;
  if (!double && (isSpace(src[pos + 1]) || pos + 1 >= posMax)) return false;
  const closer = closerOf(lists, pos, double);
  if (closer === -1 || closer + open > posMax) return false;
  const content = src.slice(pos + open, closer);
  if (content.trim() === '') return false;
  if (!silent) {
    const token = state.push(double ? 'math_inline_double' : 'math_inline', 'math', 0);
    token.content = content;
    token.markup = double ? '$$' : '$';
  }
  state.pos = closer + open;
  return true;
}

interface FailedBlockSearch {
  src: string;
  blkIndent: number;
  fromLine: number;
  stopLine: number;
  ranOffTheEnd: boolean;
}

/**
 * Set in the parse environment when a top-level "$$" block found no closing line before the end of
 * the text it was given: when that text is one piece of a longer answer, the closer may lie beyond
 * it (see chunked-document).
 */
export const MATH_RAN_OFF_THE_END = 'mathRanOffTheEnd';

function noteRunOff(state: StateBlock, ranOffTheEnd: boolean): void {
  if (ranOffTheEnd) (state.env as Record<string, unknown>)[MATH_RAN_OFF_THE_END] = true;
}

let lastFailedSearch: FailedBlockSearch | null = null;

function lineText(state: StateBlock, line: number): string {
  return state.src.slice(state.bMarks[line]! + state.tShift[line]!, state.eMarks[line]!);
}

function blockMath(state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean {
  if (state.sCount[startLine]! - state.blkIndent >= 4) return false;
  const first = lineText(state, startLine);
  if (!first.startsWith('$$')) return false;
  const firstRest = first.slice(2).trimEnd();

  let closeLine = -1;
  let content: string;
  if (firstRest.endsWith('$$') && firstRest.slice(0, -2).trim() !== '') {
    closeLine = startLine;
    content = firstRest.slice(0, -2);
  } else {
    const failed = lastFailedSearch;
    if (
      failed &&
      failed.src === state.src &&
      failed.blkIndent === state.blkIndent &&
      startLine >= failed.fromLine &&
      startLine < failed.stopLine
    ) {
      noteRunOff(state, failed.ranOffTheEnd);
      return false;
    }
    let line = startLine + 1;
    for (; line < endLine; line++) {
      const text = lineText(state, line);
      // A non-blank line outdented past the container ends it (as for fenced code).
      if (text !== '' && state.sCount[line]! < state.blkIndent) break;
      if (text.trimEnd().endsWith('$$')) {
        closeLine = line;
        break;
      }
    }
    if (closeLine === -1) {
      const ranOffTheEnd = state.level === 0 && line >= state.lineMax;
      lastFailedSearch = { src: state.src, blkIndent: state.blkIndent, fromLine: startLine, stopLine: line, ranOffTheEnd };
      noteRunOff(state, ranOffTheEnd);
      return false;
    }
    const middle: string[] = [];
    for (let l = startLine + 1; l < closeLine; l++) middle.push(lineText(state, l));
    const last = lineText(state, closeLine).trimEnd().slice(0, -2);
    content = [firstRest, ...middle, last].join('\n');
  }
  if (silent) return true;
  const token = state.push('math_block', 'math', 0);
  token.block = true;
  token.content = content.trim();
  token.markup = '$$';
  token.map = [startLine, closeLine + 1];
  state.line = closeLine + 1;
  return true;
}

/**
 * Every formula sits in an element that keeps its TeX in `data-tex`: the WeChat article draws
 * formulas again from their source instead of copying KaTeX's markup.
 */
function texAttribute(tex: string): string {
  return `data-tex="${escapeHtml(tex)}"`;
}

/**
 * Parse environments with this key set get formulas as their TeX, marked with
 * `PENDING_MATH_ATTRIBUTE`, for typesetting later in place (see enrich-pending): the preview
 * shows a long answer before every formula in it is typeset.
 */
export const DEFER_HEAVY_WORK = 'deferHeavyWork';
export const PENDING_MATH_ATTRIBUTE = 'data-pending-math';

function mathMarkup(tag: 'span' | 'div', className: string, tex: string, displayMode: boolean, env: unknown): string {
  const deferred = (env as Record<string, unknown> | undefined)?.[DEFER_HEAVY_WORK] === true;
  const content = deferred ? escapeHtml(tex) : typesetMath(tex, displayMode);
  const pending = deferred ? ` ${PENDING_MATH_ATTRIBUTE}=""` : '';
  return `<${tag} class="${className}" ${texAttribute(tex)}${pending}>${content}</${tag}>`;
}

export function mathSyntax(md: MarkdownIt): void {
  md.inline.ruler.before('escape', 'math_inline', inlineMath);
  md.block.ruler.before('fence', 'math_block', blockMath, { alt: ['paragraph', 'reference', 'blockquote', 'list'] });
  md.renderer.rules['math_inline'] = (tokens, idx, _options, env) => mathMarkup('span', 'md-math-inline', tokens[idx]!.content, false, env);
  md.renderer.rules['math_inline_double'] = (tokens, idx, _options, env) =>
    mathMarkup('span', 'md-math-display', tokens[idx]!.content, true, env);
  md.renderer.rules['math_block'] = (tokens, idx, _options, env) => mathMarkup('div', 'md-math-display', tokens[idx]!.content, true, env) + '\n';
}
