// The pages' own check of a clipboard text, written as regular expressions. The host applies the
// same rules line by line; where the two forms part (a "||" line, a bare "#" line) the page's
// answer decides what the page shows.

const LINE_HINTS: readonly RegExp[] = [
  /^#{1,6}\s/m, // heading
  /\*\*[^\n*]+?\*\*/, // bold
  /^[-*+]\s/m, // bullet
  /^```/m, // fence
  /^\|.+\|/m, // table line
  /^\d+\.\s/m, // numbered item
];

const DELIMITER_CELL = /^:?-{3,}:?$/;

/** The cells of a table row, or null when the line is no row. */
export function parseTableRow(line: string): string[] | null {
  const trimmed = line.trim();
  if (!trimmed.includes('|')) return null;
  const cells: string[] = [];
  let cell = '';
  for (let i = 0; i < trimmed.length; i++) {
    const ch = trimmed[i];
    if (ch === '\\' && trimmed[i + 1] === '|') {
      cell += '|';
      i++;
    } else if (ch === '|') {
      cells.push(cell.trim());
      cell = '';
    } else {
      cell += ch;
    }
  }
  cells.push(cell.trim());
  if (trimmed.startsWith('|')) cells.shift();
  if (trimmed.endsWith('|') && cells.length > 0 && cells[cells.length - 1] === '') cells.pop();
  return cells.length < 2 ? null : cells;
}

/** A header row directly followed by a delimiter row with as many cells. */
export function hasMarkdownTable(lines: readonly string[]): boolean {
  let previous = lines.length > 0 ? parseTableRow(lines[0]) : null;
  for (let i = 1; i < lines.length; i++) {
    const row = parseTableRow(lines[i]);
    if (
      previous &&
      row &&
      previous.length === row.length &&
      previous.some((cell) => cell !== '') &&
      row.every((cell) => DELIMITER_CELL.test(cell))
    ) {
      return true;
    }
    previous = row;
  }
  return false;
}

function splitLines(text: string): string[] {
  const lines = text.split('\n').map((line) => (line.endsWith('\r') ? line.slice(0, -1) : line));
  if (text.endsWith('\n')) lines.pop();
  return lines;
}

/** True for a text that reads as a Markdown answer: a table, or two different line hints. */
export function looksLikeMarkdown(text: string): boolean {
  if (text.trim() === '') return false;
  if (hasMarkdownTable(splitLines(text))) return true;
  let hints = 0;
  for (const hint of LINE_HINTS) {
    if (hint.test(text) && ++hints >= 2) return true;
  }
  return false;
}
