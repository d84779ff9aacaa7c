/**
 * Markdown to preview markup: CommonMark with the GitHub extensions (tables, strikethrough, task
 * lists, autolinks, footnotes) and dollar math, after the math-delimiter normalisation. Raw HTML in
 * the text is shown as text, never parsed as markup; link addresses with script or data schemes are
 * refused by markdown-it's link check.
 */
import MarkdownIt from 'markdown-it';
import footnote from 'markdown-it-footnote';
import { codeElementMarkup, inlineCodeMarkup } from './code-markup';
import { imageMarkup } from './image-markup';
import { mathSyntax } from './math-syntax';
import { normaliseMathDelimiters } from './normalise-math';
import { taskListSyntax } from './task-list-syntax';

function createMarkdown() {
  const md = new MarkdownIt({ html: false, linkify: true, typographer: false });
  md.use(footnote).use(taskListSyntax).use(mathSyntax);
  md.renderer.rules.fence = (tokens, idx) => {
    const token = tokens[idx]!;
    return codeElementMarkup(token.content, md.utils.unescapeAll(token.info));
  };
  md.renderer.rules.code_block = (tokens, idx) => codeElementMarkup(tokens[idx]!.content, '');
  md.renderer.rules.code_inline = (tokens, idx) => inlineCodeMarkup(tokens[idx]!.content);
  md.renderer.rules.image = (tokens, idx, options, env, self) => {
    const token = tokens[idx]!;
    const alt = self.renderInlineAsText(token.children ?? [], options, env);
    const title = token.attrGet('title');
    return imageMarkup(String(token.attrGet('src') ?? ''), alt, title === null ? null : String(title));
  };
  return md;
}

const markdown = createMarkdown();

/** Markup of the preview for `text` (normalised first). */
export function renderMarkdown(text: string): string {
  return markdown.render(normaliseMathDelimiters(text));
}

/** Plain markdown-it output without the preview's additions; the benchmark's baseline. */
export function renderPlainMarkdown(text: string): string {
  return plain.render(text);
}

const plain = new MarkdownIt({ html: false });
