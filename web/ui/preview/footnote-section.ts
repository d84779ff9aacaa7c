/**
 * The footnote section of a text rendered a chunk at a time (see chunked-document), built by the
 * footnote plugin's own rule and handed out a few notes at a time: a long answer has thousands of
 * notes, and rendering and entering them all at once holds the page for about a hundred
 * milliseconds. The first part is the section with its first notes; every part after it goes at
 * the end of the section's list (`FOOTNOTE_LIST_SELECTOR`), which then holds exactly what
 * markdown-it renders for the whole text.
 */
import type { Token } from 'markdown-it';
import { createMarkdown } from './markdown-renderer';

type Env = Record<string, unknown>;

const sectionPhase = createMarkdown();
sectionPhase.core.ruler.enableOnly(['footnote_tail_appending', 'footnote_tail', 'footnote_tail_plain']);
/** What markdown-it does after the footnote section is built, for the inline footnotes it adds there. */
const sectionInlinePhase = createMarkdown();
sectionInlinePhase.core.ruler.enableOnly(['linkify', 'replacements', 'smartquotes', 'text_join', 'safe_html_tag_pairs']);

/** Where the notes of every part after the first go. */
export const FOOTNOTE_LIST_SELECTOR = 'ol.footnotes-list';

/** Notes rendered in one part: some ten milliseconds of rendering and entering them in the page. */
export const NOTES_PER_PART = 100;

export interface FootnoteSectionPart {
  /** Tokens of the part: whole notes, with the section's opening and closing around those of the first. */
  readonly tokens: Token[];
  readonly first: boolean;
  readonly last: boolean;
}

export class FootnoteSection {
  private readonly tokens: Token[];
  /** Where each part after the first starts in `tokens`. */
  private readonly cuts: number[] = [];
  private nextPart = 0;

  /**
   * The section for the footnotes gathered in `env`, from the definitions' tokens taken out of the
   * flow; null when the footnote rule adds nothing (no footnote is used).
   */
  static build(definitions: Token[], env: Env, notesPerPart = NOTES_PER_PART): FootnoteSection | null {
    const state = new sectionPhase.core.State('', sectionPhase, env);
    state.tokens = definitions;
    sectionPhase.core.process(state);
    const given = new Set(definitions);
    const added = state.tokens.filter((token) => token.type === 'inline' && !given.has(token));
    if (added.length > 0) {
      const inline = new sectionInlinePhase.core.State('', sectionInlinePhase, env);
      inline.tokens = added;
      sectionInlinePhase.core.process(inline);
    }
    return state.tokens.length === 0 ? null : new FootnoteSection(state.tokens, Math.max(1, notesPerPart));
  }

  private constructor(tokens: Token[], notesPerPart: number) {
    this.tokens = tokens;
    // Notes are the footnote_open ... footnote_close runs at the section's top level (a note's own
    // content cannot hold another footnote_open: the rule builds notes from definitions, which
    // leave the flow, and from inline notes, which are a paragraph).
    let notes = 0;
    for (let i = 0; i < tokens.length; i++) {
      if (tokens[i]!.type !== 'footnote_open') continue;
      if (notes > 0 && notes % notesPerPart === 0) this.cuts.push(i);
      notes++;
    }
  }

  /**
   * The next part; none is left after the one that is `last`. The first is the whole section with
   * its first notes; the others are notes alone, to go at the end of its list (markup that closed
   * the section only after the last note would not enter the page as the same elements).
   */
  next(): FootnoteSectionPart {
    const part = this.nextPart++;
    // The section's last token closes it.
    const notesEnd = this.tokens.length - 1;
    const start = part === 0 ? 0 : this.cuts[part - 1]!;
    const end = part < this.cuts.length ? this.cuts[part]! : notesEnd;
    const tokens = this.tokens.slice(start, end);
    if (part === 0) tokens.push(this.tokens[notesEnd]!);
    return { tokens, first: part === 0, last: end === notesEnd };
  }
}
