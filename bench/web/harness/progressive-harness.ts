/**
 * Benchmark page for the progressive preview: renders an answer the way the preview component does
 * (a PreviewSession on a root in the page) and, as the baseline in the same page, the whole
 * document at once, and reports what a person feels: when the first screen is painted, the longest
 * task while the rest fills in, when the whole is in and finished, and how long keys typed meanwhile
 * wait. Built only for the benchmark, never into the program.
 */
import '../../../web/ui/preview/MarkdownPreview'; // the preview's style sheets
import { chunkMarkupCache } from '../../../web/ui/preview/chunk-cache';
import { clearHighlightCache } from '../../../web/ui/preview/highlight-code';
import { PREVIEW_COMPLETE_EVENT } from '../../../web/ui/preview/preview-completion';
import { PreviewSession } from '../../../web/ui/preview/preview-session';
import { renderPreviewMarkup } from '../../../web/ui/preview/render-preview';
import { clearMathCache } from '../../../web/ui/preview/typeset-math';
import { answerOfSize } from '../../../web/e2e/fixtures/long-answer';

const column = document.getElementById('column')!;
const editor = document.getElementById('editor') as HTMLTextAreaElement;

const longTasks: { start: number; duration: number }[] = [];
new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) longTasks.push({ start: entry.startTime, duration: entry.duration });
}).observe({ type: 'longtask', buffered: true });

/** How long each key typed into the editor waited before the page handled it. */
const keyDelays: number[] = [];
editor.addEventListener('keydown', (event) => keyDelays.push(performance.now() - event.timeStamp));

export interface Figures {
  firstScreenMs: number;
  wholeMs: number;
  longestTaskMs: number;
  /** When the longest task started, from the start of the render. */
  longestTaskAtMs: number;
  tasksOver50: number;
  keyDelayMaxMs: number;
  keys: number;
  /** Top-level blocks of the preview, and the sections the engine skips them in (0 without). */
  blocks: number;
  sections: number;
}

function coldCaches(): void {
  clearMathCache();
  clearHighlightCache();
  chunkMarkupCache.clear();
}

function newRoot(): HTMLElement {
  column.replaceChildren();
  const root = document.createElement('div');
  root.className = 'md-preview';
  column.append(root);
  return root;
}

/** Resolves with the time of the next frame after the current task, its style and layout done. */
function nextFrame(): Promise<number> {
  return new Promise((resolve) =>
    requestAnimationFrame(() => {
      void column.offsetHeight;
      resolve(performance.now());
    }),
  );
}

function settle(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 200));
}

async function figuresSince(started: number, firstScreen: number, whole: number, root: HTMLElement): Promise<Figures> {
  await settle(); // long-task entries arrive a little later
  const during = longTasks.filter((task) => task.start + task.duration > started && task.start < whole);
  const longest = during.reduce((a, b) => (b.duration > a.duration ? b : a), { start: started, duration: 0 });
  return {
    firstScreenMs: firstScreen - started,
    wholeMs: whole - started,
    longestTaskMs: longest.duration,
    longestTaskAtMs: longest.start - started,
    tasksOver50: during.length,
    keyDelayMaxMs: Math.max(0, ...keyDelays),
    keys: keyDelays.length,
    blocks: root.children.length,
    sections: root.shadowRoot?.querySelectorAll('.section').length ?? 0,
  };
}

/** Set once the next render is about to start: keys typed before would only wait for the collection below. */
let aboutToRender = false;

async function prepare(warm: boolean, keep?: HTMLElement): Promise<void> {
  aboutToRender = false;
  if (!warm) coldCaches();
  if (!keep) column.replaceChildren();
  await nextFrame();
  (globalThis as { gc?: () => void }).gc?.();
  // The engine finishes sweeping what the collection freed (the previous render's whole page) in
  // idle time after it; a second gives it time, so it does not land in the render measured.
  await new Promise((resolve) => setTimeout(resolve, 1000));
  keyDelays.length = 0;
  aboutToRender = true;
  // Typing starts in this pause, so the first keys meet the render's first task.
  await new Promise((resolve) => setTimeout(resolve, 100));
}

/** The baseline: the whole document rendered and inserted at once. */
async function wholeDocument(text: string, warm = false): Promise<Figures> {
  shown?.stop();
  shown = null;
  await prepare(warm);
  const root = newRoot();
  const started = performance.now();
  root.innerHTML = renderPreviewMarkup(text);
  const painted = await nextFrame();
  return figuresSince(started, painted, painted, root);
}

let shown: PreviewSession | null = null;

/**
 * The preview as the component renders it. With `edit`, the text replaces the one shown (the
 * previous render's chunks are taken over); with `warm`, caches from earlier renders stay.
 */
async function progressive(text: string, options: { warm?: boolean; edit?: boolean } = {}): Promise<Figures> {
  const previous = options.edit ? shown : null;
  if (!previous) {
    shown?.stop();
    shown = null;
  }
  const kept = previous ? (column.querySelector('.md-preview') as HTMLElement) : undefined;
  await prepare(options.warm ?? false, kept);
  const root = kept ?? newRoot();
  const complete = new Promise<number>((resolve) =>
    root.addEventListener(PREVIEW_COMPLETE_EVENT, () => resolve(performance.now()), { once: true }),
  );
  const started = performance.now();
  previous?.stop();
  shown = new PreviewSession(root, text, { previous });
  const firstScreen = await nextFrame();
  const whole = root.hasAttribute('data-rendering') ? await complete : firstScreen;
  return figuresSince(started, firstScreen, whole, root);
}

/** The answer with one paragraph in its middle changed. */
function editedInTheMiddle(text: string): string {
  const at = text.indexOf('要点：', Math.floor(text.length / 2));
  return text.slice(0, at) + '要点（已修改）：' + text.slice(at + '要点：'.length);
}

declare global {
  interface Window {
    bench: typeof bench;
  }
}

const bench = {
  answerOfSize,
  editedInTheMiddle,
  wholeDocument,
  progressive,
  focusEditor: () => editor.focus(),
  aboutToRender: () => aboutToRender,
};

window.bench = bench;
document.body.dataset['ready'] = 'true';
