/**
 * One render of a text into a preview root, done so that the window never stalls:
 *
 * - the first screen is parsed, typeset and shown at once, in the task that asked for it;
 * - the rest is parsed and shown chunk by chunk in short tasks, with formulas and code left as
 *   their source (see chunked-document);
 * - those are typeset and highlighted as their chunk comes near the view (an IntersectionObserver
 *   with a margin of a screen), and in short tasks in document order otherwise; Mermaid diagrams
 *   are drawn the same way, one at a time, after their chunk is finished;
 * - a chunk's finished markup is kept by its key, and a new render of the same root takes over the
 *   previous render's chunks whose key it shares, so an edit renders only the chunks that changed.
 *
 * The root carries `data-rendering` until every chunk is in and finished (see preview-completion).
 * A copy of the preview's selection, or `finishPreview`, does the remaining work at once first.
 */
import { chunkMarkupCache, type ChunkMarkupCache } from './chunk-cache';
import { ChunkedDocument, type ChunkOutput } from './chunked-document';
import { finishPendingElement, pendingElementsIn } from './enrich-pending';
import { escapeHtml } from './highlight-code';
import { drawDiagram, loadMermaid, sanitiseSvg, type DiagramLoader } from './mermaid-diagrams';
import { nextTask } from './next-task';
import {
  PREVIEW_ABANDONED_EVENT,
  PREVIEW_COMPLETE_EVENT,
  registerRunningPreview,
  unregisterRunningPreview,
  type RunningPreview,
} from './preview-completion';

/** Source characters shown finished in the first task: a screen and a half of prose and formulas. */
const FIRST_SCREEN_SOURCE_CHARS = 3000;
/** The first task also starts on what follows, for at most this long. */
const FIRST_TASK_MS = 30;
/**
 * Later tasks stay this short, so input and painting are never held up for long; not shorter,
 * because every frame drawn in between costs a pass over the whole page.
 */
const SLICE_MS = 16;
/**
 * Chunks shown at the end of the page gather outside it and enter together at most this often:
 * each change to the page costs a style, layout and intersection pass that grows with the page.
 */
const ENTER_EVERY_MS = 120;
/** ...or sooner when this many nodes wait: a large batch costs a long layout when it enters. */
const ENTER_AT_NODES = 60;
/** When someone waits for the whole preview (a copy), tasks are longer, but still short of 50 ms. */
const HURRIED_SLICE_MS = 40;

export interface PreviewSessionOptions {
  /** The render this one replaces in the same root; its chunks are taken over where they match. */
  previous?: PreviewSession | null;
  cache?: ChunkMarkupCache;
  loadDiagrams?: DiagramLoader;
  sanitiseDiagram?: (svg: string) => DocumentFragment;
  /** How much source the first task shows finished, and how long it may run in all. */
  firstScreen?: { sourceChars: number; taskMs: number };
}

interface ShownChunk {
  readonly key: string | null;
  /** The top-level nodes that the chunk's markup made, in order (in the root, or about to enter it). */
  nodes: ChildNode[];
  /** The markup the chunk was shown with (to tell whether a second render changed it). */
  readonly markup: string | null;
  /** The markup came with formulas and code finished. */
  readonly renderedFinished: boolean;
  /** Formulas and code still to finish; null until looked up. Empty when finished. */
  pending: Element[] | null;
  finished: boolean;
  /** Whether the markup came finished (from the cache or another render): nothing to store. */
  readonly stored: boolean;
}

function scrollingAncestor(element: Element): Element | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return null;
}

function serialise(nodes: readonly ChildNode[]): string {
  let markup = '';
  for (const node of nodes) {
    if (node.nodeType === 1) markup += (node as Element).outerHTML;
    else if (node.nodeType === 3) markup += escapeHtml(node.textContent ?? '');
  }
  return markup;
}

function diagramBoxesIn(nodes: readonly ChildNode[]): Element[] {
  const boxes: Element[] = [];
  for (const node of nodes) {
    if (node.nodeType !== 1) continue;
    const element = node as Element;
    if (element.matches('.md-mermaid[data-state="pending"]')) boxes.push(element);
    boxes.push(...Array.from(element.querySelectorAll('.md-mermaid[data-state="pending"]')));
  }
  return boxes;
}

export class PreviewSession implements RunningPreview {
  private readonly document: ChunkedDocument;
  private readonly chunks: ShownChunk[] = [];
  private readonly chunkOf = new WeakMap<Element, ShownChunk>();
  /**
   * The previous render's chunks, still in the page until this render has passed them: those it
   * shares (by key) stay where they are, the others go. `passed` counts the ones behind.
   */
  private readonly earlier: (ShownChunk | null)[];
  private passed = 0;
  private reused = 0;
  /** Positions in `earlier` by key, in order. */
  private readonly earlierByKey = new Map<string, number[]>();
  private readonly cache: ChunkMarkupCache;
  private readonly loadDiagrams: DiagramLoader;
  private readonly sanitiseDiagram: (svg: string) => DocumentFragment;
  private readonly observer: IntersectionObserver | null = null;
  /** Chunks near the view: their work goes first. */
  private readonly intersecting = new Set<ShownChunk>();
  /** The first chunk, in document order, that may still have work left. */
  private unfinishedFrom = 0;
  private readonly diagrams: { box: Element; chunk: ShownChunk }[] = [];
  private drawing: Element | null = null;
  private diagramWaiters: (() => void)[] = [];
  private scheduled = false;
  private stopped = false;
  private complete = false;
  private shownSourceChars = 0;
  /** Chunks shown at the end, not in the page yet (see ENTER_EVERY_MS). */
  private readonly arriving: DocumentFragment;
  private lastEntered = 0;
  private hurried = false;
  private readonly firstScreen: { sourceChars: number; taskMs: number };

  constructor(
    private readonly root: HTMLElement,
    text: string,
    options: PreviewSessionOptions = {},
  ) {
    this.cache = options.cache ?? chunkMarkupCache;
    this.loadDiagrams = options.loadDiagrams ?? loadMermaid;
    this.sanitiseDiagram = options.sanitiseDiagram ?? sanitiseSvg;
    this.arriving = root.ownerDocument.createDocumentFragment();
    this.firstScreen = options.firstScreen ?? { sourceChars: FIRST_SCREEN_SOURCE_CHARS, taskMs: FIRST_TASK_MS };
    this.earlier = options.previous?.handOver() ?? [];
    this.earlier.forEach((chunk, at) => {
      if (chunk!.key === null) return;
      const same = this.earlierByKey.get(chunk!.key);
      if (same) same.push(at);
      else this.earlierByKey.set(chunk!.key, [at]);
    });
    this.document = new ChunkedDocument(text, {
      // A chunk that can be taken over needs no markup at all.
      get: (key) => (this.earlierChunkFor(key, false) !== undefined ? '' : this.cache.get(key)),
    });
    if (typeof IntersectionObserver !== 'undefined') {
      this.observer = new IntersectionObserver((entries) => this.onNearView(entries), {
        root: scrollingAncestor(root),
        rootMargin: '100% 0px',
      });
    }
    if (!options.previous) root.replaceChildren();
    root.setAttribute('data-rendering', 'true');
    root.addEventListener('copy', this.onCopy, true);
    registerRunningPreview(root, this);
    this.firstTask();
  }

  /**
   * The chunks in the page, in order, for the render that follows this one: its own, then the
   * earlier render's that it had not passed when it stopped.
   */
  handOver(): (ShownChunk | null)[] {
    const shown: (ShownChunk | null)[] = this.chunks.filter((chunk) => chunk !== undefined);
    return shown.concat(this.earlier.slice(this.passed).filter((chunk) => chunk !== null));
  }

  /** Stops the render (the text changed or the preview went away). */
  stop(): void {
    if (this.stopped) return;
    this.stopped = true;
    // Chunks waiting to enter the page do so: the render that follows may take them over.
    this.enterArrived();
    this.observer?.disconnect();
    this.root.removeEventListener('copy', this.onCopy, true);
    unregisterRunningPreview(this.root, this);
    // A diagram cut off mid-drawing is drawn again by whichever render shows its chunk next.
    if (this.drawing?.getAttribute('data-state') === 'rendering') this.drawing.setAttribute('data-state', 'pending');
    this.releaseDiagramWaiters();
    if (this.complete) return;
    this.root.removeAttribute('data-rendering');
    this.root.dispatchEvent(new CustomEvent(PREVIEW_ABANDONED_EVENT));
  }

  finishSoon(): void {
    if (this.stopped || this.complete) return;
    this.hurried = true;
    if (!this.scheduled) {
      this.scheduled = true;
      nextTask(() => this.slice());
    }
  }

  /** Does all remaining work at once (a copy of the selection is about to be taken). */
  finishNow(): void {
    if (this.stopped || this.complete) return;
    while (!this.document.isFinished) this.takeStep(false);
    this.enterArrived();
    for (const chunk of this.chunks) this.finishChunk(chunk, Infinity);
    this.completeIfDone();
  }

  whenDiagramsDrawn(): Promise<void> {
    if (this.stopped || (this.complete && this.diagrams.length === 0 && !this.drawing)) return Promise.resolve();
    return new Promise((resolve) => this.diagramWaiters.push(resolve));
  }

  private readonly onCopy = () => this.finishNow();

  private isCurrent = () => !this.stopped && this.root.isConnected;

  private firstTask(): void {
    const started = performance.now();
    while (!this.document.isFinished && this.shownSourceChars < this.firstScreen.sourceChars) {
      this.takeStep(false, true);
    }
    const until = started + this.firstScreen.taskMs;
    while (!this.document.isFinished && performance.now() < until) this.takeStep(true);
    // A text that shares nothing with the one before it replaces it at once.
    if (this.reused === 0) this.dropEarlierChunks();
    this.enterArrived();
    this.afterWork();
  }

  private slice(): void {
    this.scheduled = false;
    if (this.stopped) return;
    if (!this.root.isConnected) {
      this.stop(); // the preview went away without saying so
      return;
    }
    const until = performance.now() + (this.hurried ? HURRIED_SLICE_MS : SLICE_MS);
    for (const chunk of this.intersecting) {
      if (performance.now() >= until) break;
      this.finishChunk(chunk, until);
    }
    // Hurried, chunks are rendered finished: cheaper than leaving their formulas for later.
    while (!this.document.isFinished && performance.now() < until) this.takeStep(!this.hurried);
    while (this.document.isFinished && this.unfinishedFrom < this.chunks.length && performance.now() < until) {
      const chunk = this.chunks[this.unfinishedFrom]!;
      if (this.finishChunk(chunk, until)) this.unfinishedFrom++;
    }
    const due = performance.now() - this.lastEntered >= ENTER_EVERY_MS || this.arriving.childNodes.length >= ENTER_AT_NODES;
    if (this.document.isFinished || this.hurried || due) this.enterArrived();
    this.afterWork();
  }

  private afterWork(): void {
    if (this.stopped) return;
    this.completeIfDone();
    this.drawNextDiagram();
    if (!this.complete && !this.scheduled) {
      this.scheduled = true;
      nextTask(() => this.slice());
    }
  }

  private completeIfDone(): void {
    if (this.complete || !this.document.isFinished || this.arriving.hasChildNodes()) return;
    while (this.unfinishedFrom < this.chunks.length && this.chunks[this.unfinishedFrom]!.finished) this.unfinishedFrom++;
    if (this.unfinishedFrom < this.chunks.length) return;
    this.complete = true;
    this.root.removeAttribute('data-rendering');
    this.root.dispatchEvent(new CustomEvent(PREVIEW_COMPLETE_EVENT));
    this.drawNextDiagram();
  }

  private takeStep(defer: boolean, provisional = false): void {
    const result = this.document.step({ defer, provisional });
    if (result === 'done') this.dropEarlierChunks();
    if (result === 'working' || result === 'done') return;
    this.shownSourceChars += result.sourceLength;
    if (result.replaces) this.replace(result);
    else this.show(result);
  }

  private show(output: ChunkOutput): void {
    const at = output.key === null ? undefined : this.earlierChunkFor(output.key, true);
    let chunk: ShownChunk;
    if (at !== undefined) {
      const taken = this.earlier[at]!;
      // Earlier chunks skipped over are not in the new text (at least not here): they go.
      for (let skipped = this.passed; skipped < at; skipped++) this.dropEarlierChunk(skipped);
      this.earlier[at] = null;
      this.passed = at + 1;
      this.reused++;
      chunk = { key: taken.key, nodes: taken.nodes, markup: null, renderedFinished: false, pending: null, finished: false, stored: true };
    } else {
      chunk = {
        key: output.key,
        nodes: this.insert(output.markup, this.insertionPoint()),
        markup: output.markup,
        renderedFinished: !output.deferred,
        pending: output.deferred ? null : [],
        finished: false,
        stored: output.fromCache,
      };
    }
    this.chunks[output.index] = chunk;
    this.settle(chunk);
  }

  /** Where the earlier chunk with `key` not passed yet stands in `earlier`, taken when `take`. */
  private earlierChunkFor(key: string, take: boolean): number | undefined {
    const positions = this.earlierByKey.get(key);
    if (!positions) return undefined;
    while (positions.length > 0 && (positions[0]! < this.passed || this.earlier[positions[0]!] === null)) positions.shift();
    return take ? positions.shift() : positions[0];
  }

  /** New chunks go before the earlier chunks not passed yet. */
  private insertionPoint(): ChildNode | null {
    for (let at = this.passed; at < this.earlier.length; at++) {
      const first = this.earlier[at]?.nodes[0];
      if (first) return first;
    }
    return null;
  }

  private dropEarlierChunk(at: number): void {
    for (const node of this.earlier[at]?.nodes ?? []) node.remove();
    this.earlier[at] = null;
  }

  private dropEarlierChunks(): void {
    for (let at = this.passed; at < this.earlier.length; at++) this.dropEarlierChunk(at);
    this.passed = this.earlier.length;
  }

  /** A chunk rendered again once every definition was known: its nodes change only if its markup did. */
  private replace(output: ChunkOutput): void {
    const old = this.chunks[output.index];
    if (old && old.markup === output.markup) return;
    const before = old?.nodes[0] ?? this.firstNodeAfter(output.index) ?? this.insertionPoint();
    const chunk: ShownChunk = {
      key: output.key,
      nodes: this.insert(output.markup, before),
      markup: output.markup,
      renderedFinished: !output.deferred,
      pending: output.deferred ? null : [],
      finished: false,
      stored: output.fromCache,
    };
    for (const node of old?.nodes ?? []) node.remove();
    if (old) this.unobserve(old);
    this.chunks[output.index] = chunk;
    this.unfinishedFrom = Math.min(this.unfinishedFrom, output.index);
    this.settle(chunk);
  }

  private firstNodeAfter(index: number): ChildNode | null {
    for (let i = index + 1; i < this.chunks.length; i++) {
      const first = this.chunks[i]?.nodes[0];
      if (first) return first;
    }
    return null;
  }

  private insert(markup: string, before: ChildNode | null): ChildNode[] {
    if (markup === '') return [];
    const template = this.root.ownerDocument.createElement('template');
    template.innerHTML = markup;
    const nodes = Array.from(template.content.childNodes);
    if (before === null) {
      this.arriving.append(template.content);
    } else {
      this.enterArrived(); // `before` may be among them
      this.root.insertBefore(template.content, before);
    }
    return nodes;
  }

  private enterArrived(): void {
    this.lastEntered = performance.now();
    if (this.arriving.hasChildNodes()) this.root.append(this.arriving);
  }

  /** Finishes the chunk now if it has nothing left to do, or has it watched for coming near the view. */
  private settle(chunk: ShownChunk): void {
    if (this.finishChunk(chunk, -Infinity)) return;
    // One element stands for the chunk: most chunks are one block, and fewer targets keep the
    // observer cheap on a page of thousands of blocks.
    const first = this.firstElementOf(chunk);
    if (!first) return;
    this.chunkOf.set(first, chunk);
    this.observer?.observe(first);
  }

  private firstElementOf(chunk: ShownChunk): Element | undefined {
    return chunk.nodes.find((node) => node.nodeType === 1) as Element | undefined;
  }

  /**
   * Finishes the chunk's formulas and code until `until`; true when the chunk is finished. With
   * `-Infinity` it only looks whether anything is left.
   */
  private finishChunk(chunk: ShownChunk, until: number): boolean {
    if (chunk.finished) return true;
    chunk.pending ??= pendingElementsIn(chunk.nodes).reverse();
    while (chunk.pending.length > 0) {
      if (performance.now() >= until) return false;
      finishPendingElement(chunk.pending.pop()!);
    }
    chunk.finished = true;
    if (chunk.key !== null && !chunk.stored) {
      this.cache.set(chunk.key, chunk.renderedFinished && chunk.markup !== null ? chunk.markup : serialise(chunk.nodes));
    }
    // Diagrams are not part of the stored markup: each render draws them afresh, near the view first.
    const boxes = diagramBoxesIn(chunk.nodes);
    for (const box of boxes) this.diagrams.push({ box, chunk });
    if (boxes.length === 0) this.unobserve(chunk);
    return true;
  }

  private unobserve(chunk: ShownChunk): void {
    this.intersecting.delete(chunk);
    const first = this.firstElementOf(chunk);
    if (first) this.observer?.unobserve(first);
  }

  private onNearView(entries: IntersectionObserverEntry[]): void {
    if (this.stopped) return;
    for (const entry of entries) {
      const chunk = this.chunkOf.get(entry.target);
      if (!chunk) continue;
      if (entry.isIntersecting) this.intersecting.add(chunk);
      else this.intersecting.delete(chunk);
    }
    if (this.intersecting.size > 0 && !this.scheduled) {
      this.scheduled = true;
      nextTask(() => this.slice());
    }
  }

  /**
   * Draws one diagram at a time: those in chunks near the view first, the others once the
   * preview is complete.
   */
  private drawNextDiagram(): void {
    if (this.stopped || this.drawing) return;
    let at = this.diagrams.findIndex(({ chunk }) => this.intersecting.has(chunk));
    if (at === -1 && this.complete) at = 0;
    const next = at === -1 ? undefined : this.diagrams.splice(at, 1)[0];
    if (!next) {
      if (this.complete) this.releaseDiagramWaiters();
      return;
    }
    if (!next.box.isConnected || next.box.getAttribute('data-state') !== 'pending') {
      this.drawNextDiagram();
      return;
    }
    this.drawing = next.box;
    void drawDiagram(next.box, this.isCurrent, this.loadDiagrams, this.sanitiseDiagram).then((replacement) => {
      if (replacement) {
        const at = next.chunk.nodes.indexOf(next.box as ChildNode);
        if (at !== -1) next.chunk.nodes.splice(at, 1, ...replacement);
      }
      this.drawing = null;
      this.drawNextDiagram();
    });
  }

  private releaseDiagramWaiters(): void {
    const waiters = this.diagramWaiters;
    this.diagramWaiters = [];
    for (const resolve of waiters) resolve();
  }
}
