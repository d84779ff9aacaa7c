/**
 * The Mermaid diagrams of one preview render, drawn one at a time: those the render wants first
 * (near the view) as soon as their part of the preview is finished, the others only once the
 * whole preview is, so drawing never competes with showing the text.
 */
import { drawDiagram, loadMermaid, sanitiseSvg, type DiagramLoader } from './mermaid-diagrams';

export interface DiagramQueueOptions<Owner> {
  /** Whether the diagram of `owner` is wanted now (it is near the view). */
  isWanted(owner: Owner): boolean;
  /** Whether every diagram may be drawn now (the preview is complete). */
  mayDrawAll(): boolean;
  /** Whether the render the boxes belong to is still shown. */
  isCurrent(): boolean;
  /** The box was replaced by these nodes (a diagram that could not be drawn shows its source). */
  onReplaced(owner: Owner, box: Element, replacement: ChildNode[]): void;
  loadDiagrams?: DiagramLoader;
  sanitiseDiagram?: (svg: string) => DocumentFragment;
}

export class DiagramQueue<Owner> {
  private readonly waiting: { box: Element; owner: Owner }[] = [];
  private drawing: Element | null = null;
  private waiters: (() => void)[] = [];
  private stopped = false;

  constructor(private readonly options: DiagramQueueOptions<Owner>) {}

  /** Queues `box`; a box queued or being drawn already is left as it is (a chunk finished again after it grew). */
  add(box: Element, owner: Owner): void {
    if (box === this.drawing || this.waiting.some((diagram) => diagram.box === box)) return;
    this.waiting.push({ box, owner });
  }

  /** Whether a diagram of `owner` waits to be drawn. */
  hasWaiting(owner: Owner): boolean {
    return this.waiting.some((diagram) => diagram.owner === owner);
  }

  /** Starts on the next diagram, unless one is being drawn. */
  drawNext(): void {
    if (this.stopped || this.drawing) return;
    const all = this.options.mayDrawAll();
    let at = this.waiting.findIndex(({ owner }) => this.options.isWanted(owner));
    if (at === -1 && all) at = 0;
    const next = at === -1 ? undefined : this.waiting.splice(at, 1)[0];
    if (!next) {
      if (all) this.releaseWaiters();
      return;
    }
    if (!next.box.isConnected || next.box.getAttribute('data-state') !== 'pending') {
      this.drawNext();
      return;
    }
    this.drawing = next.box;
    const { isCurrent, loadDiagrams = loadMermaid, sanitiseDiagram = sanitiseSvg } = this.options;
    void drawDiagram(next.box, isCurrent, loadDiagrams, sanitiseDiagram).then((replacement) => {
      if (replacement) this.options.onReplaced(next.owner, next.box, replacement);
      this.drawing = null;
      this.drawNext();
    });
  }

  /** Resolves once no diagram waits or is being drawn, or the render stopped. */
  whenDrawn(): Promise<void> {
    if (this.stopped || (this.options.mayDrawAll() && this.waiting.length === 0 && !this.drawing)) return Promise.resolve();
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  stop(): void {
    this.stopped = true;
    // A diagram cut off mid-drawing is drawn again by whichever render shows its part next.
    if (this.drawing?.getAttribute('data-state') === 'rendering') this.drawing.setAttribute('data-state', 'pending');
    this.releaseWaiters();
  }

  private releaseWaiters(): void {
    const waiters = this.waiters;
    this.waiters = [];
    for (const resolve of waiters) resolve();
  }
}
