import { describe, expect, it } from 'vitest';
import { displayWidth, shortenFileName, shortenFolder, shortenMiddle } from '../ui/text';

describe('displayWidth', () => {
  it.each([
    ['十个中文字符在这里啊', 20],
    ['abc', 3],
    ['ｆｕｌｌ', 8],
    ['한글', 4],
    ['😀', 1], // one character, not two code units
    ['…', 1],
  ])('%s → %i', (text, width) => {
    expect(displayWidth(text)).toBe(width);
  });
});

describe('shortenMiddle', () => {
  it.each([
    ['abcdefghij', 10, 'abcdefghij'],
    ['abcdefghij', 7, 'abc…hij'],
    ['abcdefghij', 1, 'a…j'],
    ['中文中文中文', 7, '中…文'],
    ['a😀b😀c😀d', 5, 'a😀…😀d'],
  ])('%s within %i → %s', (text, budget, expected) => {
    expect(shortenMiddle(text, budget)).toBe(expected);
  });
});

describe('shortenFileName', () => {
  it.each([
    ['', 10, ''],
    ['short.docx', 46, 'short.docx'],
    ['年度工作总结报告最终版本定稿.docx', 20, '年度工…本定稿.docx'],
    ['report.verylongextension', 12, 'report…nsion'], // an 11+ character extension is no extension
    ['.bashrc_with_long_name', 10, '.bash…name'],
    ['abcdefgh.tiff', 7, '…h.tiff'],
  ])('%j within %i → %s', (name, budget, expected) => {
    const shortened = shortenFileName(name, budget);
    expect(shortened).toBe(expected);
    expect(displayWidth(shortened)).toBeLessThanOrEqual(budget);
  });

  it('uses 46 as the default budget', () => {
    expect(shortenFileName('a'.repeat(50) + '.md')).toHaveLength(46);
  });
});

describe('shortenFolder', () => {
  it.each([
    ['C:\\Users\\u\\Documents\\Out', 'C:\\Users\\u', 21, '~\\Documents\\Out'],
    ['C:\\Users\\u\\', 'C:\\Users\\u\\', 21, '~\\'],
    ['C:\\Users\\uu\\x', 'C:\\Users\\u', 21, 'C:\\Users\\uu\\x'],
    ['C:\\Users\\u\\Documents\\Work\\Reports\\Q3', 'C:\\Users\\u', 21, '…\\Reports\\Q3'],
    ['C:\\Users\\u\\Documents\\Work\\AVeryLongParentFolder\\Q3', 'C:\\Users\\u', 21, '…\\Q3'],
    ['C:\\Users\\u\\Documents\\一个非常非常长的文件夹名字', 'C:\\Users\\u', 21, '…\\一个非常…件夹名字'],
    ['/home/u/projects/quorvix/exports', '/home/u/', 16, '…/exports'],
    ['', '/home/u', 21, ''],
  ])('%s (home %s, %i) → %s', (path, home, budget, expected) => {
    expect(shortenFolder(path, home, budget)).toBe(expected);
  });
});
