// The pages must draw on the oldest web view the program accepts: WebView2 runtimes from 90 on
// Windows (Chromium 90). Every stylesheet of the bundle is scanned for CSS that engine lacks; the
// darker status colours, written out for that reason, are checked against the tokens they derive
// from.
// @vitest-environment node
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const webRoot = dirname(dirname(fileURLToPath(import.meta.url)));
const oldestChromium = 90;

// CSS that came to Chromium after the oldest accepted engine, with the version that brought it.
const laterFeatures: { name: string; since: number; pattern: RegExp }[] = [
  { name: 'color-mix()', since: 111, pattern: /\bcolor-mix\(/ },
  { name: 'lab()/lch()/oklab()/oklch()', since: 111, pattern: /\b(?:ok)?l(?:ab|ch)\(/ },
  { name: 'light-dark()', since: 123, pattern: /\blight-dark\(/ },
  { name: 'hwb()', since: 101, pattern: /\bhwb\(/ },
  { name: ':has()', since: 105, pattern: /:has\(/ },
  { name: 'container queries', since: 105, pattern: /@container\b|\bcontainer(?:-type|-name)?\s*:/ },
  { name: 'nesting', since: 112, pattern: /(?:^|[{;}])\s*&/ },
  { name: '@layer', since: 99, pattern: /@layer\b/ },
  { name: '@scope', since: 118, pattern: /@scope\b/ },
  { name: '@starting-style', since: 117, pattern: /@starting-style\b/ },
  { name: 'subgrid', since: 117, pattern: /\bsubgrid\b/ },
  { name: 'small/large/dynamic viewport units', since: 108, pattern: /\d[sld]v(?:h|w|i|b|min|max)\b/ },
  { name: 'text-wrap', since: 114, pattern: /\btext-wrap(?:-mode|-style)?\s*:/ },
  { name: 'accent-color', since: 93, pattern: /\baccent-color\s*:/ },
  { name: 'scrollbar-gutter', since: 94, pattern: /\bscrollbar-gutter\s*:/ },
  { name: 'translate/rotate/scale properties', since: 104, pattern: /(?:^|[{;\s])(?:translate|rotate|scale)\s*:/ },
  { name: 'media query ranges', since: 104, pattern: /@media[^{]*[<>]/ },
  { name: 'field-sizing', since: 123, pattern: /\bfield-sizing\s*:/ },
  { name: 'anchor positioning', since: 125, pattern: /\banchor-name\s*:|\bposition-anchor\s*:|\banchor\(/ },
  { name: 'stepped value functions', since: 125, pattern: /\b(?:round|mod|rem)\(/ },
  { name: 'trigonometric functions', since: 111, pattern: /\b(?:sin|cos|tan|asin|acos|atan2?)\(/ },
  { name: ':user-valid/:user-invalid', since: 119, pattern: /:user-(?:in)?valid\b/ },
  { name: ':popover-open', since: 114, pattern: /:popover-open\b/ },
];

// Comments and strings say nothing about what the engine must draw.
function declarations(css: string): string {
  return css.replace(/\/\*[\s\S]*?\*\//g, '').replace(/"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'/g, '""');
}

function laterFeaturesIn(css: string): string[] {
  const text = declarations(css);
  return laterFeatures.filter((f) => f.since > oldestChromium && f.pattern.test(text)).map((f) => f.name);
}

function stylesheets(folder: string): string[] {
  const found: string[] = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    if (['node_modules', 'dist', 'test', 'e2e'].includes(entry.name)) continue;
    const path = join(folder, entry.name);
    if (entry.isDirectory()) found.push(...stylesheets(path));
    else if (entry.name.endsWith('.css')) found.push(path);
  }
  return found;
}

describe('CSS on the oldest accepted engine', () => {
  it.each([
    ['a { color: color-mix(in srgb, red 50%, black); }', ['color-mix()']],
    ['.a:has(> img) { margin: 0; }', [':has()']],
    ['.a { color: red; & .b { color: blue; } }', ['nesting']],
    ['.a { height: 100dvh; }', ['small/large/dynamic viewport units']],
    ['@media (width >= 600px) { .a { margin: 0; } }', ['media query ranges']],
    ['.a { translate: 10px; }', ['translate/rotate/scale properties']],
    // What Chromium 90 has: no finding.
    ['.a:is(.b, .c):focus-visible { inset: 0; aspect-ratio: 1; transform: translate(1px); margin: 2rem; }', []],
    ['/* color-mix() only named in a comment */ .a { content: "color-mix("; }', []],
  ])('the scan finds what is newer in %s', (css, expected) => {
    expect(laterFeaturesIn(css)).toEqual(expected);
  });

  it('no stylesheet of the pages uses CSS the oldest engine lacks', () => {
    const files = stylesheets(webRoot);
    expect(files.length).toBeGreaterThan(0);
    const findings = files.flatMap((file) =>
      laterFeaturesIn(readFileSync(file, 'utf8')).map((name) => `${relative(webRoot, file)}: ${name}`),
    );
    expect(findings).toEqual([]);
  });

  it('the darker status colours are their base colours mixed with black', () => {
    const tokens = readFileSync(join(webRoot, 'ui/theme/tokens.css'), 'utf8');
    const value = (name: string) => tokens.match(new RegExp(`--${name}:\\s*(#[0-9a-f]{6})`, 'i'))?.[1];
    const channels = (hex: string) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
    const derived = [...tokens.matchAll(/--([a-z-]+?-?\d?)-(\d{2}):\s*(#[0-9a-f]{6})/gi)];
    expect(derived.map((m) => `${m[1]}-${m[2]}`).sort()).toEqual(
      ['cinnabar-82', 'cinnabar-90', 'stone-2-80', 'teal-72', 'teal-80'],
    );
    for (const [, base, share, hex] of derived) {
      const baseHex = value(base);
      expect(baseHex, base).toBeDefined();
      const expected = channels(baseHex!).map((c) => Math.round((c * Number(share)) / 100));
      const actual = channels(hex);
      actual.forEach((c, i) => expect(Math.abs(c - expected[i]), `${base}-${share}`).toBeLessThanOrEqual(1));
    }
  });
});
