/**
 * Paper cannot scroll: a display formula or drawing wider than the column is scaled down to fit it
 * instead of being cut off at the page edge (the preview lets it scroll sideways), and a table
 * that ordinary line breaking cannot fit breaks its long words anywhere. Tables that fit keep their
 * words (and numbers) whole.
 */
export function fitWideBlocks(root: HTMLElement): void {
  const column = root.clientWidth;
  if (column <= 0) return;
  for (const table of Array.from(root.querySelectorAll<HTMLElement>('table'))) {
    table.classList.remove('print-too-wide');
    if (Math.max(table.offsetWidth, table.scrollWidth) > column + 1) table.classList.add('print-too-wide');
  }
  for (const block of Array.from(root.querySelectorAll<HTMLElement>('.md-math-display, .md-mermaid'))) {
    block.style.removeProperty('zoom');
    const needed = block.scrollWidth;
    if (needed > column + 1) block.style.setProperty('zoom', String(Math.max(0.3, column / needed)));
  }
}
