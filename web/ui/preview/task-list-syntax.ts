/**
 * GitHub task lists: a list item whose text starts with "[ ]" or "[x]" followed by a blank gets a
 * read-only checkbox in place of the marker. (The maintained plugins for this still import
 * markdown-it's old internal paths, so the rule lives here; it is a few lines.)
 */
import type { MarkdownIt, StateCore, Token } from 'markdown-it';

const MARKER = /^\[([ xX])\](?=\s|$)\s?/;

function addClass(token: Token, name: string): void {
  token.attrJoin('class', name);
}

/** The list that opens the item at `itemIndex`: the nearest earlier token one level up. */
function parentList(tokens: Token[], itemIndex: number): Token | undefined {
  const level = tokens[itemIndex]!.level - 1;
  for (let i = itemIndex - 1; i >= 0; i--) if (tokens[i]!.level === level) return tokens[i];
  return undefined;
}

function markTaskItems(state: StateCore): void {
  const tokens = state.tokens;
  for (let i = 2; i < tokens.length; i++) {
    const inline = tokens[i]!;
    if (inline.type !== 'inline' || tokens[i - 1]!.type !== 'paragraph_open' || tokens[i - 2]!.type !== 'list_item_open') continue;
    const firstText = inline.children?.[0];
    if (!firstText || firstText.type !== 'text') continue;
    const marker = MARKER.exec(firstText.content);
    if (!marker) continue;
    firstText.content = firstText.content.slice(marker[0].length);
    const checkbox = new state.Token('task_checkbox', 'input', 0);
    checkbox.meta = { checked: marker[1] !== ' ' };
    inline.children!.unshift(checkbox);
    addClass(tokens[i - 2]!, 'task-list-item');
    const list = parentList(tokens, i - 2);
    if (list) addClass(list, 'contains-task-list');
  }
}

export function taskListSyntax(md: MarkdownIt): void {
  md.core.ruler.after('inline', 'task_lists', (state) => {
    markTaskItems(state);
    return false;
  });
  md.renderer.rules['task_checkbox'] = (tokens, idx) =>
    `<input class="task-list-item-checkbox" type="checkbox" disabled${tokens[idx]!.meta?.checked ? ' checked' : ''}> `;
}
