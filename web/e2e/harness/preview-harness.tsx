/**
 * Test page for the preview: mounts `MarkdownPreview` and exposes a small API to Playwright and to
 * the benchmark. It is built only for tests, never into the program.
 */
import { render } from 'preact';
import { MarkdownPreview } from '../../ui/preview/MarkdownPreview';
import { renderPreviewMarkup } from '../../ui/preview/render-preview';
import { renderPlainMarkdown } from '../../ui/preview/markdown-renderer';
import { normaliseMathDelimiters } from '../../ui/preview/normalise-math';
import { clearMathCache } from '../../ui/preview/typeset-math';
import { clearHighlightCache } from '../../ui/preview/highlight-code';
import { sanitiseSvg } from '../../ui/preview/mermaid-diagrams';
import { buildArticle, buildRichText } from '../../ui/wechat/build-rich-text';
import { copyPreviewForWeChat } from '../../ui/wechat/copy-rich-text';
import { answerOfSize, longAnswer } from '../fixtures/long-answer';
import { WECHAT_ANSWER } from '../fixtures/wechat-answer';

const app = document.getElementById('app')!;
const openedLinks: string[] = [];

function show(text: string): void {
  render(<MarkdownPreview text={text} onOpenLink={(href) => openedLinks.push(href)} />, app);
}

/** Resolves when every block is in the page and no diagram is pending or rendering any more. */
async function diagramsSettled(): Promise<void> {
  for (;;) {
    const busy = app.querySelector('.md-preview[data-rendering], .md-mermaid[data-state="pending"], .md-mermaid[data-state="rendering"]');
    if (!busy) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function isRendering(): boolean {
  return app.querySelector('.md-preview')?.hasAttribute('data-rendering') ?? false;
}

function clearCaches(): void {
  clearMathCache();
  clearHighlightCache();
}

/** Time until the component's first slice is in the page and laid out for the next frame. */
async function firstScreen(text: string): Promise<number> {
  render(null, app);
  clearCaches();
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const started = performance.now();
  show(text);
  // The next frame after the first slice, with its style and layout forced.
  const elapsed = await new Promise<number>((resolve) =>
    requestAnimationFrame(() => {
      void app.offsetHeight;
      resolve(performance.now() - started);
    }),
  );
  await diagramsSettled();
  render(null, app);
  return elapsed;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

/** Timings in milliseconds (medians of `runs`), measured in this page. */
function measure(text: string, runs: number) {
  const holder = document.createElement('div');
  holder.className = 'md-preview';
  holder.style.width = '712px';
  document.body.append(holder);
  const baseline: number[] = [];
  const normalise: number[] = [];
  const coldMarkup: number[] = [];
  const warmMarkup: number[] = [];
  const coldPreview: number[] = [];
  const richText: number[] = [];
  for (let run = 0; run < runs; run++) {
    let t = performance.now();
    renderPlainMarkdown(text);
    baseline.push(performance.now() - t);

    t = performance.now();
    normaliseMathDelimiters(text);
    normalise.push(performance.now() - t);

    clearCaches();
    t = performance.now();
    renderPreviewMarkup(text);
    coldMarkup.push(performance.now() - t);

    t = performance.now();
    const markup = renderPreviewMarkup(text);
    warmMarkup.push(performance.now() - t);

    clearCaches();
    holder.innerHTML = '';
    void holder.offsetHeight;
    t = performance.now();
    holder.innerHTML = renderPreviewMarkup(text);
    void holder.offsetHeight; // include style and layout
    coldPreview.push(performance.now() - t);

    t = performance.now();
    const article = buildRichText(holder);
    richText.push(performance.now() - t);
    if (!article || !markup) throw new Error('nothing rendered');
  }
  holder.remove();
  return {
    bytes: new TextEncoder().encode(text).length,
    baselineMarkdownIt: median(baseline),
    normalise: median(normalise),
    markupCold: median(coldMarkup),
    markupWarm: median(warmMarkup),
    previewColdWithLayout: median(coldPreview),
    richTextBuild: median(richText),
  };
}

/**
 * The WeChat copy against the preview's own render, in milliseconds (medians of `runs`): the
 * preview shown cold with style and layout, the first article build (MathJax loaded and the
 * formulas typeset for the first time) and later builds of the same preview.
 */
async function measureCopy(text: string, runs: number) {
  const holder = document.createElement('div');
  holder.className = 'md-preview';
  holder.style.width = '712px';
  document.body.append(holder);
  const preview: number[] = [];
  const article: number[] = [];
  let firstArticle = 0;
  let articleBytes = 0;
  let formulas = 0;
  try {
    for (let run = 0; run < runs; run++) {
      clearCaches();
      holder.innerHTML = '';
      void holder.offsetHeight;
      let t = performance.now();
      holder.innerHTML = renderPreviewMarkup(text);
      void holder.offsetHeight;
      preview.push(performance.now() - t);
      formulas = holder.querySelectorAll('[data-tex]').length;

      t = performance.now();
      const markup = await buildArticle(holder);
      const elapsed = performance.now() - t;
      if (run === 0) firstArticle = elapsed;
      else article.push(elapsed);
      articleBytes = new TextEncoder().encode(markup).length;
    }
  } finally {
    holder.remove();
  }
  return {
    bytes: new TextEncoder().encode(text).length,
    formulas,
    previewColdWithLayout: median(preview),
    firstArticle,
    article: median(article.length ? article : [firstArticle]),
    articleBytes,
  };
}

declare global {
  interface Window {
    harness: typeof harness;
  }
}

const harness = {
  show,
  firstScreen,
  diagramsSettled,
  isRendering,
  measure,
  measureCopy,
  longAnswer,
  wechatAnswer: WECHAT_ANSWER,
  answerOfSize,
  openedLinks,
  buildRichText: () => buildRichText(app.querySelector('.md-preview')!),
  buildArticle: () => buildArticle(app.querySelector('.md-preview')!),
  copyForWeChat: () => copyPreviewForWeChat(app.querySelector('.md-preview')),
  sanitiseSvg: (svg: string) => {
    const holder = document.createElement('div');
    holder.append(sanitiseSvg(svg));
    return holder.innerHTML;
  },
};

window.harness = harness;
document.body.dataset['ready'] = 'true';
