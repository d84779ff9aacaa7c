/**
 * One render of a text into a preview root, done so that the window never stalls:
 *
 * - the first screen is parsed, typeset and shown at once, in the task that asked for it;
 * - the rest is parsed and shown chunk by chunk in short tasks, with formulas and code left as
 *   their source (see chunked-document);
 * - those are typeset and highlighted as their section of the page comes near the view (see
 *   preview-sections), and in short tasks in document order otherwise; Mermaid diagrams are drawn
 *   one at a time, near the view first (see diagram-queue), after their chunk is finished;
 * - a chunk's finished markup is kept by its key, and a new render of the same root takes over the
 *   previous render's chunks whose key it shares (see earlier-chunks), so an edit renders only the
 *   chunks that changed.
 *
 * The root carries `data-rendering` until every chunk is in and finished (see preview-completion).
 * A copy of the preview's selection, or `finishPreview`, does the remaining work at once first.
 */
import { chunkMarkupCache, type ChunkMarkupCache } from './chunk-cache';
import { ChunkedDocument, type ChunkOutput } from './chunked-document';
import { DiagramQueue } from './diagram-queue';
import { EarlierChunks } from './earlier-chunks';
import { finishPendingElement, pendingElementsIn } from './enrich-pending';
import { escapeHtml } from './highlight-code';
import { markupFragment } from './markup-fragment';
import type { DiagramLoader } from './mermaid-diagrams';
import { nextTask } from './next-task';
import {
  PREVIEW_ABANDONED_EVENT,
  PREVIEW_COMPLETE_EVENT,
  registerRunningPreview,
  unregisterRunningPreview,
  type RunningPreview,
} from './preview-completion';
import { PreviewSections, type NearViewListener, type PreviewSectionsOptions } from './preview-sections';

/**
 * Source characters shown finished in the first task: a screen of prose, formulas and code (more
 * of English prose, which is narrower). What follows is finished by the next tasks, near the view
 * first; every character more here delays the first paint.
 */
const FIRST_SCREEN_SOURCE_CHARS = 2000;
/**
 * How long the first task goes on with what follows the first screen: not at all, since anything
 * it does there only delays the first screen's paint; the tasks after the paint start on it.
 */
const FIRST_TASK_MS = 0;
/**
 * Later tasks stay this short, so input and painting are never held up for long, and a task with
 * its frame stays well under 50 ms even when one step overruns it.
 */
const SLICE_MS = 16;
/**
 * Chunks shown at the end gather outside the page and enter it together, at most this often...
 */
const ENTER_EVERY_MS = 100;
/**
 * ...plus a millisecond for this many nodes already in the root: every entry costs the engine a pass
 * over all of the root's children (it assigns them to their sections' slots again)...
 */
const ROOT_NODES_PER_EXTRA_MS = 100;
/**
 * ...and once the root holds this many nodes, only when the reader comes near the end of the page,
 * or when the whole text is parsed: on a very long answer, entries would otherwise cost more and
 * more each, and take far longer in all than the rendering itself.
 */
const ENTER_FREELY_UP_TO_NODES = 4000;
/**
 * Chunks gathered at the end enter the page at most this many top-level nodes at a time (unless
 * someone waits for the whole preview): the end of a 5 MB answer, some 30 000 nodes entered at once,
 * would hold the page for more than half a second while they are put in their sections.
 */
const ENTER_AT_ONCE_NODES = 1000;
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
  /** How the root's blocks are put in sections, when the root has none yet (tests choose). */
  sections?: PreviewSectionsOptions;
  /** Footnotes shown in each part of the footnote section (tests choose; see footnote-section). */
  notesPerPart?: number;
}

interface ShownChunk {
  readonly key: string | null;
  /** The top-level nodes that the chunk's markup made, in order (in the root, or about to enter it). */
  nodes: ChildNode[];
  /**
   * The markup the chunk was shown with when it came finished (to tell whether a second render
   * changed it, and to store it); null otherwise. Kept for every chunk of a long answer, the markup
   * would outlive its use many times over, and the garbage collector would copy it around.
   */
  readonly markup: string | null;
  /** The markup came with formulas and code finished. */
  readonly renderedFinished: boolean;
  /** Formulas and code still to finish; null until looked up. Empty when finished. */
  pending: Element[] | null;
  finished: boolean;
  /** Whether the markup came finished (from the cache or another render): nothing to store. */
  readonly stored: boolean;
}

function serialise(nodes: readonly ChildNode[]): string {
  let markup = '';
  for (const node of nodes) {
    if (node.nodeType === 1) markup += (node as Element).outerHTML;
    else if (node.nodeType === 3) markup += escapeHtml(node.textContent ?? '');
  }
  return markup;
}

/** The first element matching `selector` among `nodes` or inside them. */
function containerIn(nodes: readonly ChildNode[], selector: string): Element | null {
  for (const node of nodes) {
    if (node.nodeType !== 1) continue;
    const element = node as Element;
    const found = element.matches(selector) ? element : element.querySelector(selector);
    if (found) return found;
  }
  return null;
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
  private readonly chunkOfNode = new WeakMap<ChildNode, ShownChunk>();
  /** The previous render's chunks, kept in the page until this render has passed them. */
  private readonly earlier: EarlierChunks<ShownChunk>;
  private readonly cache: ChunkMarkupCache;
  private readonly sections: PreviewSections;
  private readonly diagrams: DiagramQueue<ShownChunk>;
  /** Chunks near the view with work left: their work goes first. */
  private readonly nearView = new Set<ShownChunk>();
  /** The first chunk, in document order, that may still have work left. */
  private unfinishedFrom = 0;
  private scheduled = false;
  private stopped = false;
  private complete = false;
  private shownSourceChars = 0;
  /** Chunks shown at the end, not in the page yet (see ENTER_EVERY_MS). */
  private readonly arriving: DocumentFragment;
  private lastEntered = 0;
  private hurried = false;
  private readonly firstScreen: { sourceChars: number; taskMs: number };
  /**
   * Characters this render stored in the cache. It stores no more than the cache holds: the
   * finished markup of a long answer is many times its source (some 60 million characters for a
   * 5 MB answer), and beyond the cache's size each chunk stored would only push out one stored
   * before it, so that the next render of the same text finds none of them; serialising them
   * would only have fed the garbage collector.
   */
  private storedChars = 0;

  constructor(
    private readonly root: HTMLElement,
    text: string,
    options: PreviewSessionOptions = {},
  ) {
    this.cache = options.cache ?? chunkMarkupCache;
    this.arriving = root.ownerDocument.createDocumentFragment();
    this.firstScreen = options.firstScreen ?? { sourceChars: FIRST_SCREEN_SOURCE_CHARS, taskMs: FIRST_TASK_MS };
    this.earlier = new EarlierChunks(options.previous?.handOver() ?? []);
    this.document = new ChunkedDocument(
      text,
      // A chunk that can be taken over needs no markup at all.
      { get: (key) => (this.earlier.has(key) ? '' : this.cache.get(key)) },
      options.notesPerPart,
    );
    this.diagrams = new DiagramQueue<ShownChunk>({
      isWanted: (chunk) => this.nearView.has(chunk),
      mayDrawAll: () => this.complete,
      isCurrent: this.isCurrent,
      onReplaced: (chunk, box, replacement) => {
        const at = chunk.nodes.indexOf(box as ChildNode);
        if (at !== -1) chunk.nodes.splice(at, 1, ...replacement);
        for (const node of replacement) this.chunkOfNode.set(node, chunk);
      },
      loadDiagrams: options.loadDiagrams,
      sanitiseDiagram: options.sanitiseDiagram,
    });
    if (!options.previous) root.replaceChildren();
    this.sections = PreviewSections.of(root, options.sections);
    this.sections.watch(this.onNearView);
    root.setAttribute('data-rendering', 'true');
    root.addEventListener('copy', this.onCopy, true);
    registerRunningPreview(root, this);
    this.firstTask();
  }

  /**
   * The chunks in the page, in order, for the render that follows this one: its own, then the
   * earlier render's that it had not passed when it stopped.
   */
  handOver(): ShownChunk[] {
    return this.chunks.filter((chunk) => chunk !== undefined).concat(this.earlier.remaining());
  }

  /** Stops the render (the text changed or the preview went away). */
  stop(): void {
    if (this.stopped) return;
    this.stopped = true;
    // Chunks waiting to enter the page do so: the render that follows may take them over.
    this.enterArrived();
    this.sections.unwatch(this.onNearView);
    this.root.removeEventListener('copy', this.onCopy, true);
    unregisterRunningPreview(this.root, this);
    this.diagrams.stop();
    if (this.complete) return;
    this.root.removeAttribute('data-rendering');
    this.root.dispatchEvent(new CustomEvent(PREVIEW_ABANDONED_EVENT));
  }

  finishSoon(): void {
    if (this.stopped || this.complete) return;
    this.hurried = true;
    this.schedule();
  }

  /** Does all remaining work at once (a copy of the selection is about to be taken). */
  finishNow(): void {
    if (this.stopped || this.complete) return;
    while (!this.document.isFinished) this.takeStep(false);
    this.enterArrived();
    for (const chunk of this.chunks) if (chunk) this.finishChunk(chunk, Infinity);
    this.completeIfDone();
  }

  whenDiagramsDrawn(): Promise<void> {
    return this.diagrams.whenDrawn();
  }

  private readonly onCopy = () => this.finishNow();

  private isCurrent = () => !this.stopped && this.root.isConnected;

  private readonly onNearView: NearViewListener = (nodes, near) => {
    if (this.stopped) return;
    for (const node of nodes) {
      const chunk = this.chunkOfNode.get(node);
      if (!chunk) continue;
      if (near && (!chunk.finished || this.diagrams.hasWaiting(chunk))) this.nearView.add(chunk);
      else if (!near) this.nearView.delete(chunk);
    }
    if (this.nearView.size > 0) this.schedule();
  };

  private schedule(): void {
    if (this.scheduled) return;
    this.scheduled = true;
    nextTask(() => this.slice());
  }

  private firstTask(): void {
    const started = performance.now();
    while (!this.document.isFinished && this.shownSourceChars < this.firstScreen.sourceChars) {
      this.takeStep(false, true);
    }
    const until = started + this.firstScreen.taskMs;
    while (!this.document.isFinished && performance.now() < until) this.takeStep(true);
    // A text that shares nothing with the one before it replaces it at once.
    if (this.earlier.taken === 0) this.earlier.dropRest();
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
    for (const chunk of this.nearView) {
      if (performance.now() >= until) break;
      if (this.finishChunk(chunk, until) && !this.diagrams.hasWaiting(chunk)) this.nearView.delete(chunk);
    }
    // Hurried, chunks are rendered finished: cheaper than leaving their formulas for later.
    while (!this.document.isFinished && performance.now() < until) this.takeStep(!this.hurried);
    while (this.document.isFinished && this.unfinishedFrom < this.chunks.length && performance.now() < until) {
      const chunk = this.chunks[this.unfinishedFrom]!;
      if (this.finishChunk(chunk, until)) this.unfinishedFrom++;
    }
    if (this.hurried) this.enterArrived();
    else if (this.document.isFinished || this.arrivedMayEnter()) this.enterArrived(ENTER_AT_ONCE_NODES);
    this.afterWork();
  }

  /** Whether the chunks gathered at the end enter the page now, while the text is still parsed. */
  private arrivedMayEnter(): boolean {
    const inRoot = this.root.childNodes.length;
    if (performance.now() - this.lastEntered < ENTER_EVERY_MS + inRoot / ROOT_NODES_PER_EXTRA_MS) return false;
    return inRoot < ENTER_FREELY_UP_TO_NODES || this.sections.endIsNearView;
  }

  private afterWork(): void {
    if (this.stopped) return;
    // Blocks are in their sections before the frame, and before a copy reads them.
    this.sections.flush();
    this.completeIfDone();
    this.diagrams.drawNext();
    if (!this.complete) this.schedule();
  }

  private completeIfDone(): void {
    if (this.complete || !this.document.isFinished || this.arriving.hasChildNodes()) return;
    while (this.unfinishedFrom < this.chunks.length && this.chunks[this.unfinishedFrom]!.finished) this.unfinishedFrom++;
    if (this.unfinishedFrom < this.chunks.length) return;
    this.complete = true;
    this.root.removeAttribute('data-rendering');
    this.root.dispatchEvent(new CustomEvent(PREVIEW_COMPLETE_EVENT));
    this.diagrams.drawNext();
    // Nothing is left to do near the view once the diagrams are drawn.
    void this.diagrams.whenDrawn().then(() => this.sections.unwatch(this.onNearView));
  }

  private takeStep(defer: boolean, provisional = false): void {
    const result = this.document.step({ defer, provisional });
    if (result === 'done') this.earlier.dropRest();
    if (result === 'working' || result === 'done') return;
    this.shownSourceChars += result.sourceLength;
    if (result.replaces) this.replace(result);
    else this.show(result);
  }

  private show(output: ChunkOutput): void {
    if (output.into !== null) {
      this.extend(output, output.into);
      return;
    }
    const taken = output.key === null ? undefined : this.earlier.take(output.key);
    const chunk: ShownChunk = taken
      ? { key: taken.key, nodes: taken.nodes, markup: null, renderedFinished: false, pending: null, finished: false, stored: true }
      : {
          key: output.key,
          nodes: this.insert(output.markup, this.earlier.insertionPoint()),
          markup: output.deferred ? null : output.markup,
          renderedFinished: !output.deferred,
          pending: output.deferred ? null : [],
          finished: false,
          stored: output.fromCache,
        };
    this.chunks[output.index] = chunk;
    this.settle(chunk);
  }

  /** A chunk rendered again once every definition was known: its nodes change only if its markup did. */
  private replace(output: ChunkOutput): void {
    const old = this.chunks[output.index];
    if (old && old.markup === output.markup) return;
    const before = old?.nodes[0] ?? this.firstNodeAfter(output.index) ?? this.earlier.insertionPoint();
    const chunk: ShownChunk = {
      key: output.key,
      nodes: this.insert(output.markup, before),
      markup: output.deferred ? null : output.markup,
      renderedFinished: !output.deferred,
      pending: output.deferred ? null : [],
      finished: false,
      stored: output.fromCache,
    };
    for (const node of old?.nodes ?? []) node.remove();
    if (old) this.nearView.delete(old);
    this.chunks[output.index] = chunk;
    this.unfinishedFrom = Math.min(this.unfinishedFrom, output.index);
    this.settle(chunk);
  }

  /** A further part of a chunk shown before (the footnote section): it goes at the end of `into` there. */
  private extend(output: ChunkOutput, into: string): void {
    const chunk = this.chunks[output.index];
    const container = chunk && containerIn(chunk.nodes, into);
    if (!chunk || !container) throw new Error(`preview: no ${into} to continue in chunk ${output.index}`);
    const fragment = markupFragment(this.root.ownerDocument, output.markup);
    const added = Array.from(fragment.childNodes);
    container.append(fragment);
    // Its formulas and code come after the chunk's own, which may be finished already.
    if (chunk.pending !== null) chunk.pending = pendingElementsIn(added).reverse().concat(chunk.pending);
    chunk.finished = false;
    this.unfinishedFrom = Math.min(this.unfinishedFrom, output.index);
    this.finishChunk(chunk, -Infinity);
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
    const fragment = markupFragment(this.root.ownerDocument, markup);
    const nodes = Array.from(fragment.childNodes);
    if (before === null) {
      this.arriving.append(fragment);
    } else {
      this.enterArrived(); // `before` may be among them
      this.root.insertBefore(fragment, before);
    }
    return nodes;
  }

  /** Chunks gathered at the end enter the page: the first `atMost` top-level nodes of them. */
  private enterArrived(atMost = Infinity): void {
    this.lastEntered = performance.now();
    if (!this.arriving.hasChildNodes()) return;
    if (atMost === Infinity) {
      this.root.append(this.arriving);
      return;
    }
    const entering = this.root.ownerDocument.createDocumentFragment();
    for (let moved = 0; moved < atMost && this.arriving.firstChild; moved++) entering.append(this.arriving.firstChild);
    this.root.append(entering);
  }

  /** Finishes the chunk now if it has nothing left to do; otherwise its section tells when it is near the view. */
  private settle(chunk: ShownChunk): void {
    for (const node of chunk.nodes) this.chunkOfNode.set(node, chunk);
    this.finishChunk(chunk, -Infinity);
  }

  /** Keeps a finished chunk's markup for the renders that follow, while the cache has room for this render's. */
  private store(chunk: ShownChunk): void {
    if (chunk.key === null || chunk.stored || this.storedChars >= this.cache.limit) return;
    const markup = chunk.renderedFinished && chunk.markup !== null ? chunk.markup : serialise(chunk.nodes);
    this.storedChars += chunk.key.length + markup.length;
    // The chunk that passes the limit is not stored: it would push out the first one stored.
    if (this.storedChars <= this.cache.limit) this.cache.set(chunk.key, markup);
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
    this.store(chunk);
    // Diagrams are not part of the stored markup: each render draws them afresh, near the view first.
    for (const box of diagramBoxesIn(chunk.nodes)) this.diagrams.add(box, chunk);
    return true;
  }
}
