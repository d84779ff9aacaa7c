/**
 * Paper cannot scroll: a display formula or drawing wider than the column is scaled down to fit it
 * instead of being cut off at the page edge (the preview lets it scroll sideways), and a table
 * that ordinary line breaking cannot fit lets its widest cells break their long words anywhere,
 * one cell at a time until the table fits: the other cells keep their words whole, and numbers
 * break only when nothing else is left to break.
 */
const BREAK_ANYWHERE = 'print-break-anywhere';

/** Numbers, amounts and percentages: "1,284,530.75", "-3.7%", "¥30". */
const NUMBER = /^[\s+\-−]*[¥$€£]?\s*[\d.,\s]+\s*%?$/;

/** Characters between which a line may break anyway: blanks and CJK text. */
const BREAKS_ANYWAY = /[\s\u2E80-\u9FFF\uAC00-\uD7AF\uF900-\uFAFF\uFF00-\uFFEF]+/u;

function longestWord(text: string): number {
  return Math.max(0, ...text.split(BREAKS_ANYWAY).map((word) => [...word].length));
}

function tooWide(table: HTMLElement, column: number): boolean {
  return Math.max(table.offsetWidth, table.scrollWidth) > column + 1;
}

function fitTable(table: HTMLElement, column: number): void {
  for (const cell of Array.from(table.querySelectorAll<HTMLElement>(`.${BREAK_ANYWHERE}`))) {
    cell.classList.remove(BREAK_ANYWHERE);
  }
  if (!tooWide(table, column)) return;
  const cells = Array.from(table.querySelectorAll<HTMLElement>('th, td'));
  const texts = cells.filter((cell) => !NUMBER.test(cell.textContent ?? ''));
  const numbers = cells.filter((cell) => NUMBER.test(cell.textContent ?? ''));
  for (const candidates of [texts, numbers]) {
    // The cell with the longest unbreakable word first (Chinese text breaks between any two
    // characters already): it is what holds the table wide.
    const ordered = candidates
      .map((cell) => ({ cell, word: longestWord(cell.textContent ?? '') }))
      .filter(({ word }) => word > 1)
      .sort((a, b) => b.word - a.word);
    for (const { cell } of ordered) {
      cell.classList.add(BREAK_ANYWHERE);
      if (!tooWide(table, column)) return;
    }
  }
}

export function fitWideBlocks(root: HTMLElement): void {
  const column = root.clientWidth;
  if (column <= 0) return;
  for (const table of Array.from(root.querySelectorAll<HTMLElement>('table'))) fitTable(table, column);
  for (const block of Array.from(root.querySelectorAll<HTMLElement>('.md-math-display, .md-mermaid'))) {
    block.style.removeProperty('zoom');
    const needed = block.scrollWidth;
    if (needed > column + 1) block.style.setProperty('zoom', String(Math.max(0.3, column / needed)));
  }
}
