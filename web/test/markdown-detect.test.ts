import { describe, expect, it } from 'vitest';
import { hasMarkdownTable, looksLikeMarkdown, parseTableRow } from '../state/markdownDetect';

describe('looksLikeMarkdown (page form)', () => {
  it.each([
    ['', false],
    [' \n\t\u3000', false],
    ['# Title', false],
    ['# Title\nSome **bold** text', true],
    ['####### seven\n- item', false],
    ['#NoBlank\n- item', false],
    ['1. one\n- two', true],
    ['1.one\n- two', false],
    ['  # indented\n  - indented', false],
    ['```js\ncode\n```\n**x**', true],
    ['| a | b |\n|---|:---:|', true],
    ['| a | b |\n|--|---|', false],
    ['| | |\n|---|---|', false],
    ['| a | b |\n|---|---|---|', false],
    ['a | b\r\n--- | ---\r\n', true],
    ['#\nnext line\n-\nnext', true], // "\s" may be the line break in the page form
    ['||\n**bold**', false], // the page form needs a character between the bars
    ['**not closed\n- item', false],
  ])('%j → %s', (text, expected) => {
    expect(looksLikeMarkdown(text)).toBe(expected);
  });
});

describe('parseTableRow and hasMarkdownTable', () => {
  it.each([
    ['| a | b |', ['a', 'b']],
    ['a | b', ['a', 'b']],
    ['| a \\| b | c |', ['a | b', 'c']],
    ['| a \\ b | c', ['a \\ b', 'c']],
    ['| only |', null],
    ['no bars', null],
    ['| a | |', ['a', '']],
    ['|a||', ['a', '']],
  ])('%j → %j', (line, cells) => {
    expect(parseTableRow(line as string)).toEqual(cells);
  });

  it('needs the header directly above the delimiter row', () => {
    expect(hasMarkdownTable(['| a | b |', '', '| --- | --- |'])).toBe(false);
    expect(hasMarkdownTable(['text', '| a | b |', '| :--- | ---: |'])).toBe(true);
  });
});
