import { describe, expect, it } from 'vitest';
import { buildDownloadFileName, folderLabel } from '../service/download';

const NOW = 1_700_000_000_000;

describe('buildDownloadFileName', () => {
  it.each([
    ['https://f.test/a/Report%20Final.docx', 'word', 'Report Final.docx'],
    ['https://f.test/a/noextension', 'pdf', `Quorvix-${NOW}.pdf`],
    ['https://f.test/a/dir/file.xlsx/', 'excel', 'file.xlsx'],
    ['https://f.test/', 'md', `Quorvix-${NOW}.md`],
    ['https://f.test/a/%2E%2E', 'image', `Quorvix-${NOW}.png`],
    ['not an address', 'word', `Quorvix-${NOW}.docx`],
    ['https://f.test/a/bad%E0%A4%A.docx', 'word', 'bad%E0%A4%A.docx'],
    ['https://f.test/a/a%3Ab%2Ac%3F%22%3C%3E%7C.pdf', 'pdf', 'a-b-c-----.pdf'],
    ['https://f.test/a/x%2Fy%5Cz.md', 'md', 'x-y-z.md'],
    ['https://f.test/a/%09one%0A%0A%20two%20.md', 'md', 'one two .md'],
    ['https://f.test/a/%20%20lead.png%20%20', 'image', 'lead.png'],
    ['https://f.test/a/report.pdf?download=1#x', 'word', 'report.pdf'],
    // The path is split as written: no "." or ".." is resolved, a backslash is no separator.
    ['https://f.test/report.docx/.', 'word', `Quorvix-${NOW}.docx`],
    ['https://f.test/report.docx/x/..', 'word', `Quorvix-${NOW}.docx`],
    ['https://f.test/files/a.pdf/%2e', 'pdf', `Quorvix-${NOW}.pdf`],
    ['https://f.test/a/x\\y.docx', 'word', 'x-y.docx'],
    ['https://f.test/a\\b\\c.md?x=/d.md', 'md', 'a-b-c.md'],
    ['  https://f.test/a/b.xlsx  ', 'excel', 'b.xlsx'],
  ])('%s (%s) → %s', (address, format, expected) => {
    expect(buildDownloadFileName(address, format as 'word', NOW)).toBe(expected);
  });
});

describe('folderLabel', () => {
  it.each([
    ['/chosen', '/default', '/chosen'],
    [null, '/default', '/default'],
    [null, null, '默认下载目录'],
  ])('%s, %s → %s', (chosen, fallback, label) => {
    expect(folderLabel(chosen, fallback)).toBe(label);
  });
});
