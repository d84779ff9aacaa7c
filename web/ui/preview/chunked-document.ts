/**
 * A Markdown text parsed and rendered a chunk at a time (see chunk-splitter), with the same markup
 * as the whole text rendered at once. Each call of `step` does one small piece of work, so a 5 MB
 * answer never holds the page for long.
 *
 * What one chunk can change in another is carried in a shared parse environment, as markdown-it
 * carries it through a whole text: link reference definitions and footnote definitions (known to
 * every chunk, wherever they stand) and footnote numbers (given in order of first use). When the
 * text may hold definitions (it contains "]:"), every chunk is block-parsed before any is rendered,
 * as markdown-it does; that first parse only gathers the definitions and where the chunks end, and
 * its tokens are let go at once: a chunk is parsed again just before it is rendered. Holding the
 * tokens of a whole long answer at once would cost far more (the engine's garbage collector walks
 * them all, again and again, in pauses of hundreds of milliseconds) than parsing twice.
 * The first screen may be rendered before that ("provisionally"); chunks of it that a later
 * definition could change are rendered again once all are known. Footnotes are gathered as the
 * chunks go and drawn at the end, by the footnote plugin's own rule.
 *
 * markdown-it runs in two set-ups here: block rules alone, and the core rules after block parsing
 * (inline parsing and what follows it); the footnote section has its own (see footnote-section),
 * and is handed out a few notes at a time.
 */
import type { StateBlock, Token } from 'markdown-it';
import { ChunkSplitter, type OpenAtEnd } from './chunk-splitter';
import { FOOTNOTE_LIST_SELECTOR, FootnoteSection } from './footnote-section';
import { createMarkdown } from './markdown-renderer';
import { DEFER_HEAVY_WORK, MATH_RAN_OFF_THE_END } from './math-syntax';
import { normalisedPieces } from './normalise-math';
import { sourceView } from './source-view';

type Env = Record<string, unknown>;

const blockPhase = createMarkdown();
const inlinePhase = createMarkdown();
inlinePhase.core.ruler.disable(['normalize', 'block', 'footnote_tail_appending', 'footnote_tail', 'footnote_tail_plain']);

export interface ChunkOutput {
  /** The chunk's place in the document (the footnote section comes last). */
  readonly index: number;
  readonly markup: string;
  /** Identifies the chunk's finished markup for reuse; null when it depends on the rest of the answer. */
  readonly key: string | null;
  /** Formulas and code in the markup still wait for typesetting and highlighting (see enrich-pending). */
  readonly deferred: boolean;
  /** A chunk shown before, rendered again now that every definition in the answer is known. */
  readonly replaces: boolean;
  /** The markup is finished markup from an earlier render. */
  readonly fromCache: boolean;
  /** Length of the chunk's source text. */
  readonly sourceLength: number;
  /**
   * Null for a chunk's whole markup; otherwise the markup goes at the end of the element this
   * selector finds in the chunk shown before at the same index (a further part of the footnote
   * section).
   */
  readonly into: string | null;
}

/** Finished markup of chunks rendered before, by key. */
export interface FinishedMarkup {
  get(key: string): string | undefined;
}

export type StepResult = ChunkOutput | 'working' | 'done';

type ChunkTokens = Token[] | { readonly error: unknown };

interface ParsedChunk {
  readonly source: string;
  /**
   * Block tokens, or the error that stopped parsing (input nested deeper than the stack allows);
   * null when they were let go after the first parse, to be parsed again when the chunk is rendered.
   */
  readonly tokens: ChunkTokens | null;
  /** A fenced code or "$$" block runs to the chunk's end: its markup may change with what follows. */
  readonly endsOpen: boolean;
}

interface ParsedBlocks {
  readonly tokens: Token[];
  readonly openAtEnd: OpenAtEnd | null;
}

function blockParse(source: string, env: Env): ParsedBlocks {
  const tokens: Token[] = [];
  delete env[MATH_RAN_OFF_THE_END];
  const state: StateBlock = new blockPhase.block.State(source, blockPhase, env, tokens);
  blockPhase.block.tokenize(state, state.line, state.lineMax);
  const ranOff = env[MATH_RAN_OFF_THE_END] === true;
  delete env[MATH_RAN_OFF_THE_END];
  const last = tokens[tokens.length - 1];
  if (last?.type === 'fence' && last.map?.[1] === state.lineMax) return { tokens, openAtEnd: { fence: last.markup } };
  return { tokens, openAtEnd: ranOff ? { math: true } : null };
}

/** Footnote definitions leave the flow (they are drawn in the footnote section), as the footnote plugin takes them. */
function takeFootnoteDefinitions(tokens: Token[], into: Token[]): Token[] {
  if (!tokens.some((token) => token.type === 'footnote_reference_open')) return tokens;
  const kept: Token[] = [];
  let inside = false;
  for (const token of tokens) {
    if (token.type === 'footnote_reference_open') inside = true;
    if (inside || token.type === 'footnote_reference_close') into.push(token);
    else kept.push(token);
    if (token.type === 'footnote_reference_close') inside = false;
  }
  return kept;
}

function render(tokens: Token[], env: Env, defer: boolean): string {
  if (defer) env[DEFER_HEAVY_WORK] = true;
  try {
    return inlinePhase.renderer.render(tokens, inlinePhase.options, env);
  } finally {
    delete env[DEFER_HEAVY_WORK];
  }
}

/**
 * A short, stable digest of the reference definitions (two independent 32-bit hashes and the
 * length), so cache keys change when they do without holding the whole list in every key.
 */
function digest(text: string): string {
  let fnv = 0x811c9dc5;
  let djb = 5381;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    fnv = Math.imul(fnv ^ code, 0x01000193);
    djb = (Math.imul(djb, 33) + code) | 0;
  }
  return `${(fnv >>> 0).toString(36)}.${(djb >>> 0).toString(36)}:${text.length}`;
}

export class ChunkedDocument {
  private readonly pieces: Iterator<string>;
  private readonly splitter = new ChunkSplitter();
  private readonly env: Env = {};
  /** Only a text containing "]:" can define link references or footnotes. */
  private readonly mayDefine: boolean;
  private readonly footnoteDefinitions: Token[] = [];
  /** Chunks waiting to be rendered once every definition is known, their tokens let go. */
  private readonly waiting: (ParsedChunk | undefined)[] = [];
  private waitingNext = 0;
  private allBlockParsed = false;
  /** Chunks rendered before every definition was known, to render again if one could change them. */
  private provisional: { index: number; source: string }[] = [];
  private definitionsAfterProvisional = false;
  private renderAgain: { index: number; chunk: ParsedChunk }[] = [];
  private nextIndex = 0;
  private finished = false;
  private referencesDigest: { count: number; value: string } | null = null;
  /** The footnote section once built, with its place in the document, while parts of it are left. */
  private footnotes: { section: FootnoteSection; index: number } | null = null;

  constructor(
    text: string,
    private readonly finishedMarkup?: FinishedMarkup,
    private readonly notesPerPart?: number,
  ) {
    this.pieces = normalisedPieces(text)[Symbol.iterator]();
    this.mayDefine = text.includes(']:');
  }

  get isFinished(): boolean {
    return this.finished;
  }

  /**
   * One piece of work. `defer` leaves typesetting and highlighting of the chunk rendered now for
   * later; `provisional` lets a chunk be rendered before every definition is known (the first screen).
   */
  step(options: { defer: boolean; provisional?: boolean }): StepResult {
    if (this.finished) return 'done';
    if (this.footnotes) return this.footnotePart(options.defer);
    if (!this.mayDefine) {
      const parsed = this.parseNext();
      if (parsed === 'more') return 'working';
      if (parsed === null) return this.finish();
      return this.renderChunk(parsed, this.nextIndex++, options.defer, false);
    }
    if (!this.allBlockParsed) {
      if (options.provisional && this.waiting.length === 0) {
        const parsed = this.parseNext();
        if (parsed === 'more') return 'working';
        if (parsed !== null) {
          if (this.provisional.length > 0 && parsed.source.includes(']:')) this.definitionsAfterProvisional = true;
          const index = this.nextIndex++;
          this.provisional.push({ index, source: parsed.source });
          return this.renderChunk(parsed, index, options.defer, false);
        }
      } else {
        const parsed = this.parseNext();
        if (parsed === 'more') return 'working';
        if (parsed !== null) {
          if (this.provisional.length > 0 && parsed.source.includes(']:')) this.definitionsAfterProvisional = true;
          // An error is kept: it is what the chunk shows.
          this.waiting.push(parsed.tokens !== null && 'error' in parsed.tokens ? parsed : { ...parsed, tokens: null });
          return 'working';
        }
      }
      this.allBlockParsed = true;
      if (!this.definitionsAfterProvisional) this.provisional = [];
      else this.startOverFootnotes();
      return 'working';
    }
    const again = this.renderAgain.shift();
    // Rendered finished, as it was shown on the first screen: unless a definition changed it, its markup is the same.
    if (again) return this.renderChunk(again.chunk, again.index, false, true);
    if (this.waitingNext >= this.waiting.length) return this.finish();
    const parsed = this.waiting[this.waitingNext]!;
    this.waiting[this.waitingNext++] = undefined; // rendered chunks' tokens are not kept
    return this.renderChunk(parsed, this.nextIndex++, options.defer, false);
  }

  /**
   * Footnote numbers follow first use: the provisional chunks are numbered again from the start.
   * Only chunks that can use a definition (they contain "[") are rendered again. They are
   * block-parsed again first, all of them, and numbering starts over after that: parsing a
   * footnote definition forgets the number its label had, as markdown-it parses every block before
   * any inline text.
   */
  private startOverFootnotes(): void {
    this.renderAgain = this.provisional
      .filter((chunk) => chunk.source.includes('['))
      .map(({ index, source }) => {
        try {
          return { index, chunk: { source, tokens: blockParse(source, this.env).tokens, endsOpen: false } };
        } catch (error) {
          return { index, chunk: { source, tokens: { error }, endsOpen: false } };
        }
      });
    this.provisional = [];
    const footnotes = this.env['footnotes'] as { refs?: Record<string, number>; list?: unknown } | undefined;
    if (footnotes) {
      delete footnotes.list;
      for (const label of Object.keys(footnotes.refs ?? {})) footnotes.refs![label] = -1;
    }
    this.footnoteDefinitions.length = 0;
  }

  /** The next chunk, block-parsed; 'more' when this step only read more of the text; null at the end. */
  private parseNext(): ParsedChunk | 'more' | null {
    const source = this.splitter.next();
    if (source === null) {
      if (this.splitter.isEnded) return null;
      const piece = this.pieces.next();
      if (piece.done) this.splitter.end();
      else this.splitter.append(piece.value);
      return 'more';
    }
    let parsed: ParsedBlocks;
    try {
      parsed = blockParse(source, this.env);
    } catch (error) {
      return { source, tokens: { error }, endsOpen: false };
    }
    const moreFollows = this.splitter.hasText || !this.splitter.isEnded;
    if (parsed.openAtEnd && moreFollows) {
      this.splitter.continueInside(source, parsed.openAtEnd);
      return 'more';
    }
    return { source, tokens: parsed.tokens, endsOpen: parsed.openAtEnd !== null };
  }

  /**
   * The tokens of a chunk whose first parse gathered its definitions. Parsing a footnote definition
   * forgets the number its label was given; here the label may have been numbered since, by a
   * chunk rendered before this one, so the parse gets a list of footnote labels of its own.
   */
  private blockParseAgain(source: string): ChunkTokens {
    const footnotes = this.env['footnotes'] as { refs?: Record<string, number> } | undefined;
    const refs = footnotes?.refs;
    if (footnotes) footnotes.refs = {};
    try {
      return blockParse(source, this.env).tokens;
    } catch (error) {
      return { error };
    } finally {
      if (footnotes) {
        if (refs) footnotes.refs = refs;
        else delete footnotes.refs;
      }
    }
  }

  private keyOf(chunk: ParsedChunk): string | null {
    const { source } = chunk;
    // Footnote numbers depend on every chunk before; an open block on what follows.
    if (chunk.endsOpen || (chunk.tokens !== null && 'error' in chunk.tokens) || source.includes('[^') || source.includes('^[')) return null;
    if (!this.mayDefine || !source.includes('[')) return source;
    return source + '\u0001' + this.referencesKey();
  }

  private referencesKey(): string {
    const references = (this.env['references'] ?? {}) as Record<string, unknown>;
    const count = Object.keys(references).length;
    if (this.referencesDigest?.count !== count) this.referencesDigest = { count, value: digest(JSON.stringify(references)) };
    return this.referencesDigest.value;
  }

  private renderChunk(chunk: ParsedChunk, index: number, defer: boolean, replaces: boolean): ChunkOutput {
    const key = this.keyOf(chunk);
    const finished = key === null ? undefined : this.finishedMarkup?.get(key);
    const sourceLength = chunk.source.length;
    const output = { index, key, replaces, sourceLength, deferred: false, fromCache: false, into: null };
    if (finished !== undefined) return { ...output, markup: finished, fromCache: true };
    const tokens = chunk.tokens ?? this.blockParseAgain(chunk.source);
    if ('error' in tokens) return { ...output, markup: sourceView(chunk.source, tokens.error) };
    try {
      const state = new inlinePhase.core.State('', inlinePhase, this.env);
      state.tokens = tokens;
      inlinePhase.core.process(state);
      const shown = takeFootnoteDefinitions(state.tokens, this.footnoteDefinitions);
      return { ...output, markup: render(shown, this.env, defer), deferred: defer };
    } catch (error) {
      return { ...output, markup: sourceView(chunk.source, error), key: null };
    }
  }

  /** The footnote section is built when the answer has footnotes; its parts follow, then nothing more. */
  private finish(): StepResult {
    const section = this.env['footnotes'] ? FootnoteSection.build(this.footnoteDefinitions, this.env, this.notesPerPart) : null;
    if (!section) {
      this.finished = true;
      return 'done';
    }
    this.footnotes = { section, index: this.nextIndex++ };
    return 'working'; // building it is a step of its own
  }

  private footnotePart(defer: boolean): StepResult {
    const { section, index } = this.footnotes!;
    const part = section.next();
    if (part.last) {
      this.footnotes = null;
      this.finished = true;
    }
    const markup = render(part.tokens, this.env, defer);
    const into = part.first ? null : FOOTNOTE_LIST_SELECTOR;
    return { index, markup, key: null, deferred: defer, replaces: false, fromCache: false, sourceLength: 0, into };
  }
}
