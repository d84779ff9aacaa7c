/**
 * The first formula KaTeX typesets and the first code highlight.js colours in each language cost
 * many times what later ones do: the engine compiles their code, and highlight.js its grammars, on
 * first use. Once the preview's code is loaded, that first use is made in idle time, one small
 * piece per idle task, so the first screen of the first answer shown does not pay for it.
 */
import { highlightCode } from './highlight-code';
import { renderMarkdown } from './markdown-renderer';
import { typesetMath } from './typeset-math';

/** Runs a callback when the page is idle. */
export type IdleScheduler = (callback: () => void) => void;

const SAMPLE_CODE = 'def f(x: int) -> list[str]:\n    return [str(x), "a" + \'b\']  # note\n';

/** Each piece alone is short (a few milliseconds once warm, a few tens the first time). */
const PIECES: (() => unknown)[] = [
  () => renderMarkdown('# T\n\n*a* **b** [c](https://example.com) `d`\n\n- [x] e\n\n| f | g |\n|---|---|\n| 1 | 2 |\n'),
  () => typesetMath('x_{1}^{2} + \\sqrt{y}', false),
  () => typesetMath('\\sum_{k=1}^{n} \\frac{a_k}{2^k} = \\int_0^1 f(x)\\,dx', true),
  ...['python', 'javascript', 'typescript', 'bash', 'json', 'markdown'].map((language) => () => highlightCode(SAMPLE_CODE, language)),
];

function whenIdle(callback: () => void): void {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(() => callback());
  else setTimeout(callback, 50); // engines without idle callbacks (WebKit)
}

/** Warms the preview's renderers up in idle time (once, when the preview's code is loaded). */
export function warmUpPreview(schedule: IdleScheduler = whenIdle): void {
  let next = 0;
  const runNext = () => {
    try {
      PIECES[next]!();
    } catch {
      // Warming up is only a head start: whatever fails here fails again, and is shown, where it matters.
    }
    if (++next < PIECES.length) schedule(runNext);
  };
  schedule(runNext);
}
