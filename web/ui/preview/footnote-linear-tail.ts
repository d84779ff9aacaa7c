/**
 * markdown-it-footnote appends each footnote to the document's token list with `concat`, copying
 * the whole list once per footnote: an answer with a thousand footnotes spends seconds there. While
 * its closing rule runs, the token list is an array whose `concat` appends in place instead, which
 * gives the same tokens in linear time.
 */
import type { MarkdownIt, Token } from 'markdown-it';

class AppendingTokenList extends Array<Token> {
  override concat(...items: (Token | ConcatArray<Token>)[]): Token[] {
    for (const item of items) {
      if (Array.isArray(item)) for (const token of item as Token[]) this.push(token);
      else this.push(item as Token);
    }
    return this;
  }
}

export function linearFootnoteTail(md: MarkdownIt): void {
  md.core.ruler.before('footnote_tail', 'footnote_tail_appending', (state) => {
    if (!state.env?.footnotes) return false;
    const tokens = new AppendingTokenList();
    for (const token of state.tokens) tokens.push(token);
    state.tokens = tokens;
    return false;
  });
  md.core.ruler.after('footnote_tail', 'footnote_tail_plain', (state) => {
    if (state.tokens instanceof AppendingTokenList) state.tokens = Array.from(state.tokens);
    return false;
  });
}
