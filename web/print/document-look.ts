/**
 * A Word template's fonts and colours as the print page's CSS variables, so a PDF or picture made
 * with a template looks like the Word file made with it. Without a template the page keeps the
 * preview's own look. The keys are those the service stores templates with.
 */
export interface TemplateLook {
  body_font?: string;
  east_asian_font?: string;
  heading_font?: string;
  heading_east_asian_font?: string;
  code_font?: string;
  heading_color?: string;
  table_header_fill?: string;
}

const CJK_SANS = '"Noto Sans CJK SC"';
const CJK_SERIF = '"Noto Serif CJK SC"';
const EMOJI = '"Noto Color Emoji"';

/** Song (SimSun), FangSong, Kai and Ming faces are serif faces; the installed CJK face should match. */
const SERIF_CJK_NAME = /song|sun|fang|kai|ming|serif|宋|仿|楷|明/i;

function quoted(font: string): string {
  return `"${font.replace(/["\\]/g, (ch) => `\\${ch}`)}"`;
}

/** A font stack: the template's Latin face, its East-Asian face, then an installed CJK face. */
export function fontStack(latin: string | undefined, eastAsian: string | undefined): string | null {
  const names = [latin, eastAsian].filter((name): name is string => !!name && name.trim() !== '');
  if (names.length === 0) return null;
  const serif = SERIF_CJK_NAME.test(eastAsian ?? '') || (!eastAsian && SERIF_CJK_NAME.test(latin ?? ''));
  return [...names.map(quoted), serif ? CJK_SERIF : CJK_SANS, EMOJI, serif ? 'serif' : 'sans-serif'].join(', ');
}

function colour(hex: string | undefined): string | null {
  return hex && /^[0-9a-f]{6}$/i.test(hex) ? `#${hex}` : null;
}

/** The CSS variables of a look; an absent template gives none (the preview's look). */
export function lookVariables(look: TemplateLook | null | undefined): Record<string, string> {
  if (!look) return {};
  const variables: Record<string, string | null> = {
    '--print-body-font': fontStack(look.body_font, look.east_asian_font),
    '--print-heading-font': fontStack(look.heading_font, look.heading_east_asian_font),
    '--print-code-font': look.code_font ? `${quoted(look.code_font)}, Menlo, Monaco, monospace` : null,
    '--print-heading-color': colour(look.heading_color),
    '--print-table-header-fill': colour(look.table_header_fill),
  };
  return Object.fromEntries(Object.entries(variables).filter((entry): entry is [string, string] => entry[1] !== null));
}

const ALL_VARIABLES = [
  '--print-body-font',
  '--print-heading-font',
  '--print-code-font',
  '--print-heading-color',
  '--print-table-header-fill',
];

export function applyLook(element: HTMLElement, look: TemplateLook | null | undefined): void {
  for (const name of ALL_VARIABLES) element.style.removeProperty(name);
  for (const [name, value] of Object.entries(lookVariables(look))) element.style.setProperty(name, value);
}
