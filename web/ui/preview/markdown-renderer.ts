/**
 * Markdown to preview markup: CommonMark with the GitHub extensions (tables, strikethrough, task
 * lists, autolinks, footnotes) and dollar math, after the math-delimiter normalisation. Raw HTML in
 * the text is shown as text, never parsed as markup, except a few attribute-free inline tags (see
 * safe-html-tags); link addresses with script or data schemes are refused by markdown-it's link check.
 */
import MarkdownIt from 'markdown-it';
import type { MarkdownIt as Markdown } from 'markdown-it';
import footnote from 'markdown-it-footnote';
import { codeElementMarkup, inlineCodeMarkup } from './code-markup';
import { linearFootnoteTail } from './footnote-linear-tail';
import { imageMarkup } from './image-markup';
import { escapeWithLongRunsCut } from './long-runs';
import { DEFER_HEAVY_WORK, mathSyntax } from './math-syntax';
import { normaliseMathDelimiters } from './normalise-math';
import { safeHtmlTags } from './safe-html-tags';
import { taskListSyntax } from './task-list-syntax';

/** Whether a render was asked to leave typesetting and highlighting for later (see math-syntax). */
function defersHeavyWork(env: unknown): boolean {
  return (env as Record<string, unknown> | undefined)?.[DEFER_HEAVY_WORK] === true;
}

/** A markdown-it instance set up as the preview renders; chunked-document makes its own for each phase. */
export function createMarkdown(): Markdown {
  // markdown-it silently drops everything after its nesting limit (100 by default); a limit no real
  // answer reaches keeps the text whole, and input nested deeper than the call stack allows fails
  // loudly, which the preview turns into a view of the source.
  const md = new MarkdownIt({ html: false, linkify: true, typographer: false, maxNesting: 10_000 });
  md.use(footnote).use(linearFootnoteTail).use(taskListSyntax).use(mathSyntax).use(safeHtmlTags);
  md.renderer.rules.fence = (tokens, idx, _options, env) => {
    const token = tokens[idx]!;
    return codeElementMarkup(token.content, md.utils.unescapeAll(token.info), defersHeavyWork(env));
  };
  md.renderer.rules.code_block = (tokens, idx, _options, env) => codeElementMarkup(tokens[idx]!.content, '', defersHeavyWork(env));
  md.renderer.rules.code_inline = (tokens, idx) => inlineCodeMarkup(tokens[idx]!.content);
  md.renderer.rules.text = (tokens, idx) => escapeWithLongRunsCut(tokens[idx]!.content);
  md.renderer.rules.image = (tokens, idx, options, env, self) => {
    const token = tokens[idx]!;
    const alt = self.renderInlineAsText(token.children ?? [], options, env);
    const title = token.attrGet('title');
    return imageMarkup(String(token.attrGet('src') ?? ''), alt, title === null ? null : String(title));
  };
  return md;
}

const markdown = createMarkdown();

/**
 * A parsed text whose top-level blocks are turned into markup one at a time, so a long answer can
 * be shown in slices without freezing the window. Typesetting and highlighting happen here, per
 * block; footnotes resolve through the shared parse environment.
 */
export interface ParsedMarkdown {
  readonly blockCount: number;
  renderBlock(index: number): string;
  /** The (normalised) source lines a block came from. */
  blockSource(index: number): string;
}

export function parseMarkdown(text: string): ParsedMarkdown {
  const env: Record<string, unknown> = {};
  const source = normaliseMathDelimiters(text);
  const tokens = markdown.parse(source, env);
  const starts: number[] = [];
  let depth = 0;
  tokens.forEach((token, i) => {
    if (depth === 0) starts.push(i);
    depth += token.nesting;
  });
  starts.push(tokens.length);
  return {
    blockCount: starts.length - 1,
    renderBlock: (index) => markdown.renderer.render(tokens.slice(starts[index], starts[index + 1]), markdown.options, env),
    blockSource: (index) => {
      const map = tokens[starts[index]!]?.map;
      return map ? source.split('\n').slice(map[0], map[1]).join('\n') : '';
    },
  };
}

/** Markup of the preview for `text` (normalised first), all at once. */
export function renderMarkdown(text: string): string {
  const parsed = parseMarkdown(text);
  let markup = '';
  for (let i = 0; i < parsed.blockCount; i++) markup += parsed.renderBlock(i);
  return markup;
}

/** Plain markdown-it output without the preview's additions; the benchmark's baseline. */
export function renderPlainMarkdown(text: string): string {
  return plain.render(text);
}

const plain = new MarkdownIt({ html: false });
