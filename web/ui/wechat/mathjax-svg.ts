/**
 * TeX to SVG with MathJax, for formulas in the WeChat article. This module is large and is loaded
 * only when an article is first built (see formula-typesetter).
 *
 * Glyphs are drawn as paths inside each picture (no font cache, so no shared definitions and no
 * ids), and MathJax works on its own light DOM, never on the page. The TeX comes from the
 * clipboard: only packages that add layout are loaded (no \href, \class, \style or \require, which
 * could add links, styles or loads), and MathJax's own limits on macro substitutions and buffer
 * size stop runaway definitions. A formula MathJax reports an error for throws instead of being
 * drawn as an error box, so the article can show its TeX instead.
 */
import { mathjax } from 'mathjax-full/js/mathjax.js';
import { TeX } from 'mathjax-full/js/input/tex.js';
import { SVG } from 'mathjax-full/js/output/svg.js';
import { liteAdaptor } from 'mathjax-full/js/adaptors/liteAdaptor.js';
import { RegisterHTMLHandler } from 'mathjax-full/js/handlers/html.js';
import 'mathjax-full/js/input/tex/base/BaseConfiguration.js';
import 'mathjax-full/js/input/tex/ams/AmsConfiguration.js';
import 'mathjax-full/js/input/tex/newcommand/NewcommandConfiguration.js';
import 'mathjax-full/js/input/tex/boldsymbol/BoldsymbolConfiguration.js';
import 'mathjax-full/js/input/tex/braket/BraketConfiguration.js';
import 'mathjax-full/js/input/tex/cancel/CancelConfiguration.js';
import 'mathjax-full/js/input/tex/cases/CasesConfiguration.js';
import 'mathjax-full/js/input/tex/color/ColorConfiguration.js';
import 'mathjax-full/js/input/tex/gensymb/GensymbConfiguration.js';
import 'mathjax-full/js/input/tex/mathtools/MathtoolsConfiguration.js';
import 'mathjax-full/js/input/tex/textmacros/TextMacrosConfiguration.js';
import 'mathjax-full/js/input/tex/upgreek/UpgreekConfiguration.js';

const PACKAGES = ['base', 'ams', 'newcommand', 'boldsymbol', 'braket', 'cancel', 'cases', 'color', 'gensymb', 'mathtools', 'textmacros', 'upgreek'];

/** The sizes MathJax lays out for: 1ex = 0.5em, as its SVG output assumes. */
export const EM_PX = 16;
export const EX_PX = 8;
const COLUMN_PX = 680;

const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);

/** Typesets one formula into SVG markup; throws when the TeX cannot be typeset. */
export type SvgTypesetter = (tex: string, display: boolean) => string;

/**
 * A typesetter with its own MathJax document: definitions made by one article's formulas
 * (\newcommand, \def) do not carry over into the next article.
 */
export function createSvgTypesetter(): SvgTypesetter {
  const document = mathjax.document('', {
    InputJax: new TeX({
      packages: PACKAGES,
      tags: 'none',
      formatError: (_jax: unknown, error: Error) => {
        throw error;
      },
    }),
    OutputJax: new SVG({ fontCache: 'none' }),
  });
  return (tex, display) => {
    const container = document.convert(tex, { display, em: EM_PX, ex: EX_PX, containerWidth: COLUMN_PX });
    const svg = adaptor.firstChild(container);
    if (!svg || adaptor.kind(svg) !== 'svg') throw new Error('MathJax produced no drawing');
    return adaptor.outerHTML(svg as Parameters<typeof adaptor.outerHTML>[0]);
  };
}
