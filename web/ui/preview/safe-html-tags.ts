/**
 * The few inline HTML tags that AI answers use for layout: line breaks inside table cells,
 * superscripts and subscripts, underline, highlight and key caps. Only these tags, written
 * without any attribute, become elements; every other piece of HTML stays escaped text (the
 * renderer runs with HTML off). An opening tag needs its closing tag in the same paragraph or
 * cell, and the pair must nest properly; an unpaired tag is shown as the text it was.
 */
import type { MarkdownIt, StateCore, StateInline, Token } from 'markdown-it';

const SAFE_TAG = /^<(\/?)(br|sup|sub|u|mark|kbd)\s*(\/?)>/i;
const LESS_THAN = 0x3c;

interface TagMeta {
  role: 'open' | 'close' | 'void';
}

function roleOf(token: Token): TagMeta['role'] {
  return (token.meta as unknown as TagMeta).role;
}

function safeTag(state: StateInline, silent: boolean): boolean {
  if (state.src.charCodeAt(state.pos) !== LESS_THAN) return false;
  const match = SAFE_TAG.exec(state.src.slice(state.pos, state.pos + 12));
  if (!match) return false;
  const [markup, closing, rawName, selfClosing] = match as unknown as [string, string, string, string];
  const name = rawName.toLowerCase();
  // "<br/>" is how many writers spell a line break; "</br>" and "<sup/>" are not tags we accept.
  if (name === 'br' ? closing !== '' : selfClosing !== '') return false;
  if (!silent) {
    // Nesting stays 0: markdown-it keeps a delimiter stack per nesting level, which an unpaired tag
    // would unbalance. Whether the tag opens or closes is kept in `meta` instead.
    const token = state.push('safe_html_tag', name, 0);
    token.content = markup;
    token.meta = { role: name === 'br' ? 'void' : closing ? 'close' : 'open' } satisfies TagMeta;
  }
  state.pos += markup.length;
  return true;
}

function asText(token: Token): void {
  token.type = 'text';
  token.tag = '';
}

/** Tags left open or closed out of turn within one inline run go back to being text. */
function pairTags(children: Token[]): void {
  const open: Token[] = [];
  for (const token of children) {
    if (token.type !== 'safe_html_tag' || roleOf(token) === 'void') continue;
    if (roleOf(token) === 'open') {
      open.push(token);
      continue;
    }
    if (open.length > 0 && open[open.length - 1]!.tag === token.tag) open.pop();
    else asText(token);
  }
  for (const token of open) asText(token);
}

function pairAllTags(state: StateCore): void {
  for (const token of state.tokens) {
    if (token.type === 'inline' && token.children) pairTags(token.children);
  }
}

export function safeHtmlTags(md: MarkdownIt): void {
  md.inline.ruler.before('html_inline', 'safe_html_tag', safeTag);
  // Last of the core rules, so inline footnotes (moved to the end by the footnote rule) are paired too.
  md.core.ruler.push('safe_html_tag_pairs', (state) => {
    pairAllTags(state);
    return false;
  });
  md.renderer.rules['safe_html_tag'] = (tokens, idx) => {
    const token = tokens[idx]!;
    const role = roleOf(token);
    if (role === 'void') return '<br>';
    return role === 'open' ? `<${token.tag}>` : `</${token.tag}>`;
  };
}
