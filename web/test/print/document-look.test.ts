import { describe, expect, it } from 'vitest';
import { applyLook, fontStack, lookVariables } from '../../print/document-look';

describe('template look of printed documents', () => {
  it.each([
    ['Calibri', 'Microsoft YaHei', '"Calibri", "Microsoft YaHei", "Noto Sans CJK SC", "Noto Color Emoji", sans-serif'],
    ['Times New Roman', 'SimSun', '"Times New Roman", "SimSun", "Noto Serif CJK SC", "Noto Color Emoji", serif'],
    ['Times New Roman', 'FangSong', '"Times New Roman", "FangSong", "Noto Serif CJK SC", "Noto Color Emoji", serif'],
    ['Arial', '楷体', '"Arial", "楷体", "Noto Serif CJK SC", "Noto Color Emoji", serif'],
    ['My "Font"', undefined, '"My \\"Font\\"", "Noto Sans CJK SC", "Noto Color Emoji", sans-serif'],
  ])('%s with %s', (latin, eastAsian, stack) => {
    expect(fontStack(latin, eastAsian)).toBe(stack);
  });

  it('gives no variables without a template, and only valid colours', () => {
    expect(lookVariables(null)).toEqual({});
    const variables = lookVariables({ heading_color: 'C00000', table_header_fill: 'red', code_font: 'Consolas' });
    expect(variables['--print-heading-color']).toBe('#C00000');
    expect(variables['--print-table-header-fill']).toBeUndefined();
    expect(variables['--print-code-font']).toBe('"Consolas", Menlo, Monaco, monospace');
  });

  it('replaces an earlier look entirely', () => {
    const element = document.createElement('div');
    applyLook(element, { heading_color: '2E7D32', table_header_fill: 'E2EFDA' });
    applyLook(element, { heading_color: '1F3864' });
    expect(element.style.getPropertyValue('--print-heading-color')).toBe('#1F3864');
    expect(element.style.getPropertyValue('--print-table-header-fill')).toBe('');
  });
});
