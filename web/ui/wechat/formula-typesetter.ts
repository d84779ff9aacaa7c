/**
 * Formulas of an article, typeset ahead of the build. MathJax is loaded on the first copy, never
 * with the page. The formulas are typeset in time slices so a long answer does not freeze the
 * window; the result answers the build synchronously, from what was typeset or on the spot.
 */
import { MAX_FORMULA_LENGTH } from '../preview/typeset-math';
import type { SvgTypesetter } from './mathjax-svg';

/** SVG markup of one formula; throws when it cannot be typeset. */
export type FormulaTypesetter = SvgTypesetter;

export type TypesetterFactory = () => Promise<() => SvgTypesetter>;

let loading: Promise<() => SvgTypesetter> | null = null;

/** Loads MathJax once; a failed load may be retried by the next copy. */
export const loadMathJax: TypesetterFactory = () => {
  loading ??= import('./mathjax-svg').then(
    (module) => module.createSvgTypesetter,
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
};

const SLICE_MS = 30;
const REMEMBERED_LIMIT = 4000;

/**
 * Formulas typeset by earlier copies. An article whose formulas define macros gets a fresh
 * memory: the same TeX can mean something else after a \newcommand.
 */
const remembered = new WeakMap<TypesetterFactory, Map<string, string | Error>>();
const DEFINES_MACROS = /\\(?:newcommand|renewcommand|providecommand|def|gdef|edef|xdef|let|DeclareMathOperator|newenvironment|renewenvironment)(?![a-zA-Z])/;

export class FormulaTooLongError extends Error {
  constructor() {
    super('公式过长，未排版');
    this.name = 'FormulaTooLongError';
  }
}

function keyOf(tex: string, display: boolean): string {
  return (display ? 'D' : 'I') + tex;
}

/** The formulas the preview holds: each element with a `data-tex`, display or inline. */
export function formulasOf(root: Element): { tex: string; display: boolean }[] {
  return Array.from(root.querySelectorAll('[data-tex]')).map((element) => ({
    tex: element.getAttribute('data-tex') ?? '',
    display: element.classList.contains('md-math-display'),
  }));
}

/**
 * Typesets every formula under `root` and answers for them (and for any other formula, on the
 * spot). Each answer is kept, failures too, so a formula repeated in an answer (or copied again)
 * costs once.
 */
export async function prepareFormulas(root: Element, load: TypesetterFactory = loadMathJax): Promise<FormulaTypesetter> {
  const typeset = (await load())();
  const formulas = formulasOf(root);
  let results = new Map<string, string | Error>();
  if (!formulas.some(({ tex }) => DEFINES_MACROS.test(tex))) {
    results = remembered.get(load) ?? results;
    remembered.set(load, results);
    if (results.size > REMEMBERED_LIMIT) results.clear();
  }
  const answer: FormulaTypesetter = (tex, display) => {
    const key = keyOf(tex, display);
    let result = results.get(key);
    if (result === undefined) {
      try {
        if (tex.length > MAX_FORMULA_LENGTH) throw new FormulaTooLongError();
        result = typeset(tex, display);
      } catch (error) {
        result = error instanceof Error ? error : new Error(String(error));
      }
      results.set(key, result);
    }
    if (result instanceof Error) throw result;
    return result;
  };
  let sliceStart = performance.now();
  for (const { tex, display } of formulas) {
    try {
      answer(tex, display);
    } catch {
      // Kept as a failure; the build shows that formula as its TeX.
    }
    if (performance.now() - sliceStart > SLICE_MS) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      sliceStart = performance.now();
    }
  }
  return answer;
}
