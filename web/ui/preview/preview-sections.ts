/**
 * Groups the preview's top-level blocks into sections, so that the engine's work per frame grows
 * with the number of sections, not with the number of blocks. A 5 MB answer has some 30 000
 * top-level blocks; with each of them skipped on its own (`content-visibility` on every block),
 * every frame walks all of them in style, layout, intersection and paint, and a frame of a long
 * answer lasts hundreds of milliseconds.
 *
 * The blocks stay where they are, as children of the preview root, so what reads the preview (the
 * copies, the tests that compare it with the whole text rendered at once) sees the same markup as
 * before. The sections live in the root's shadow tree: each is a box skipped while far from the
 * view (`content-visibility: auto`) holding a slot, to which its blocks are assigned by hand.
 * A section boundary only falls before a block without a top margin, because a skipped box keeps
 * its margins inside it: a heading's top margin, which collapses with the paragraph above it in the
 * flow, would otherwise add to it there.
 *
 * Where the engine lacks hand-assigned slots or `content-visibility`, there is no shadow tree: the
 * blocks are grouped in the same way, but only for watching them come near the view, and the
 * style sheet skips each block on its own as before.
 *
 * Every change to the root's children is picked up (a MutationObserver), including those made by
 * code that knows nothing of sections, such as a diagram falling back to a code block.
 */

/** Top-level nodes in a section (blocks and the line breaks between them): some 40 blocks, a few screens. */
const SECTION_NODES = 80;
/** A section grown by insertions in its middle is cut up once it holds this many. */
const SPLIT_AT_NODES = 3 * SECTION_NODES;
/** The height a section is taken to have before it was ever laid out: 3em for each block. */
const ESTIMATED_BLOCK_PX = 48;
/** Watched sections near the view: within a screen above or below it. */
const NEAR_VIEW_MARGIN = '100% 0px';

const SECTION_STYLE = '.section { display: block; content-visibility: auto; }';
/** Set on the root when its blocks are in sections: the style sheet then skips no single block. */
export const SECTIONED_ATTRIBUTE = 'data-sectioned';

/** Told which top-level nodes came near the view (`near`) or went away from it. */
export type NearViewListener = (nodes: readonly ChildNode[], near: boolean) => void;

interface Section {
  readonly nodes: ChildNode[];
  /** Last reported near the view (nodes placed in it are reported near at once). */
  near: boolean;
  /** The box in the shadow tree and its slot; null without one. */
  readonly box: HTMLElement | null;
  readonly slot: HTMLSlotElement | null;
}

export interface PreviewSectionsOptions {
  /** Whether to use a shadow tree; by default, when the engine can (tests choose). */
  shadow?: boolean;
}

function engineCanSkipSections(): boolean {
  return (
    typeof HTMLSlotElement !== 'undefined' &&
    typeof HTMLSlotElement.prototype.assign === 'function' &&
    typeof CSS !== 'undefined' &&
    CSS.supports('content-visibility', 'auto')
  );
}

function scrollingAncestor(element: Element): Element | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return null;
}

/** Comments are not rendered and cannot be assigned to a slot. */
function isShown(node: Node): node is ChildNode {
  return node.nodeType === 1 || node.nodeType === 3;
}

/**
 * Whether each kind of block (tag and class) has a top margin, learnt from the first block of the
 * kind once it is in its section: reading a computed style makes the engine bring the whole page's
 * style up to date, and a block in no slot yet has no style of its own to read.
 */
const topMarginByKind = new Map<string, boolean>();

function kindOf(element: Element): string {
  return `${element.localName}.${element.className}`;
}

const sectionsByRoot = new WeakMap<HTMLElement, PreviewSections>();

export class PreviewSections {
  /** The sections of `root`, made on first use and kept for the renders that follow. */
  static of(root: HTMLElement, options: PreviewSectionsOptions = {}): PreviewSections {
    let sections = sectionsByRoot.get(root);
    if (!sections) {
      sections = new PreviewSections(root, options.shadow ?? engineCanSkipSections());
      sectionsByRoot.set(root, sections);
    }
    return sections;
  }

  private readonly sections: Section[] = [];
  /** The section of each top-level node it holds. */
  private readonly sectionOf = new WeakMap<ChildNode, Section>();
  private readonly sectionOfBox = new WeakMap<Element, Section>();
  private readonly shadow: ShadowRoot | null;
  private readonly mutations: MutationObserver;
  /** Sections whose slot must be told its nodes again. */
  private readonly changed = new Set<Section>();
  /** Nodes placed in sections near the view since they were last reported. */
  private placedNearView: ChildNode[] = [];
  /** Blocks placed since the last look, of kinds whose top margin is not known yet. */
  private placedElements: Element[] = [];
  /** Without a shadow tree: the blocks last reported near the view. */
  private nearBlocks = new WeakSet<Element>();
  private listener: NearViewListener | null = null;
  private observer: IntersectionObserver | null = null;

  private constructor(
    private readonly root: HTMLElement,
    useShadow: boolean,
  ) {
    this.shadow = useShadow && !root.shadowRoot ? root.attachShadow({ mode: 'open', slotAssignment: 'manual' }) : null;
    if (this.shadow) {
      const style = root.ownerDocument.createElement('style');
      style.textContent = SECTION_STYLE;
      this.shadow.append(style);
      root.setAttribute(SECTIONED_ATTRIBUTE, '');
    }
    this.mutations = new MutationObserver((records) => this.apply(records));
    this.mutations.observe(root, { childList: true });
    this.apply(Array.from(root.childNodes, (node) => ({ addedNodes: [node], removedNodes: [] })));
  }

  /** Whether the blocks are in skipped sections of a shadow tree. */
  get hasShadow(): boolean {
    return this.shadow !== null;
  }

  /** The nodes of each section, in order (for tests and the benchmark). */
  get groups(): readonly (readonly ChildNode[])[] {
    this.flush();
    return this.sections.map((section) => section.nodes);
  }

  /** Puts the root's new children in sections now, rather than before the next frame. */
  flush(): void {
    this.apply(this.mutations.takeRecords());
  }

  /**
   * Reports the nodes of sections coming near the view, and going away from it, to `listener`, and
   * nodes put in a section near the view as they come; the listener before it is not told any more.
   */
  watch(listener: NearViewListener): void {
    this.flush();
    if (this.listener === listener) return;
    if (this.listener) this.unwatch(this.listener); // a new observer reports every section afresh
    this.listener = listener;
    if (this.observer || typeof IntersectionObserver === 'undefined') return;
    this.observer = new IntersectionObserver((entries) => this.onIntersections(entries), {
      root: scrollingAncestor(this.root),
      rootMargin: NEAR_VIEW_MARGIN,
    });
    if (this.shadow) for (const section of this.sections) this.observer.observe(section.box!);
    else for (const node of Array.from(this.root.children)) this.observer.observe(node);
  }

  /**
   * Whether the last section (without a shadow tree, the last block) is near the view, as last
   * reported: the reader may scroll past the end of what the page holds. False when not watched.
   */
  get endIsNearView(): boolean {
    this.flush();
    if (this.shadow) return this.sections[this.sections.length - 1]?.near ?? false;
    const last = this.root.lastElementChild;
    return last !== null && this.nearBlocks.has(last);
  }

  /** Stops reporting to `listener` (an observed target costs a little in every frame). */
  unwatch(listener: NearViewListener): void {
    if (this.listener !== listener) return;
    this.listener = null;
    this.observer?.disconnect();
    this.observer = null;
    for (const section of this.sections) section.near = false;
    this.nearBlocks = new WeakSet();
  }

  private onIntersections(entries: IntersectionObserverEntry[]): void {
    for (const entry of entries) {
      const target = entry.target as HTMLElement;
      let nodes: readonly ChildNode[] = [target];
      if (!this.shadow) {
        if (entry.isIntersecting) this.nearBlocks.add(target);
        else this.nearBlocks.delete(target);
      } else {
        const section = this.sectionOfBox.get(target);
        if (!section) continue;
        section.near = entry.isIntersecting;
        nodes = section.nodes;
      }
      this.listener?.(nodes, entry.isIntersecting);
    }
  }

  private apply(records: Iterable<{ addedNodes: ArrayLike<Node>; removedNodes: ArrayLike<Node> }>): void {
    for (const record of records) {
      for (const node of Array.from(record.removedNodes)) if (node.parentNode !== this.root) this.forget(node as ChildNode);
      for (const node of Array.from(record.addedNodes)) if (node.parentNode === this.root && isShown(node)) this.place(node);
    }
    for (const section of this.changed) this.assign(section);
    this.changed.clear();
    if (this.shadow) {
      const placed = this.placedElements;
      this.placedElements = [];
      this.learnKinds(placed);
    }
    const placedNearView = this.placedNearView;
    this.placedNearView = [];
    if (placedNearView.length > 0) this.listener?.(placedNearView, true);
  }

  private forget(node: ChildNode): void {
    const section = this.sectionOf.get(node);
    if (!section) return;
    this.sectionOf.delete(node);
    section.nodes.splice(section.nodes.indexOf(node), 1);
    if (!this.shadow && node.nodeType === 1) this.observer?.unobserve(node as Element);
    if (section.nodes.length > 0) {
      this.changed.add(section);
      return;
    }
    this.sections.splice(this.sections.indexOf(section), 1);
    this.changed.delete(section);
    if (section.box) {
      this.observer?.unobserve(section.box);
      section.box.remove();
    }
  }

  /** Puts `node` in the section of the node before it, or starts a new section after that one. */
  private place(node: ChildNode): void {
    if (this.sectionOf.has(node)) this.forget(node); // moved
    let before = node.previousSibling;
    while (before && !this.sectionOf.has(before)) before = before.previousSibling;
    let section: Section;
    let at: number;
    if (!before) {
      section = this.sections[0] ?? this.addSection(0);
      at = 0;
    } else {
      section = this.sectionOf.get(before)!;
      at = section.nodes.indexOf(before) + 1;
      const atTheEnd = at === section.nodes.length && section === this.sections[this.sections.length - 1];
      if (atTheEnd && section.nodes.length >= SECTION_NODES && this.canStartSection(node)) {
        section = this.addSection(this.sections.length);
        at = 0;
      }
    }
    section.nodes.splice(at, 0, node);
    this.sectionOf.set(node, section);
    if (node.nodeType === 1 && this.shadow && !topMarginByKind.has(kindOf(node as Element))) this.placedElements.push(node as Element);
    if (section.near) this.placedNearView.push(node);
    if (!this.shadow && node.nodeType === 1) this.observer?.observe(node as Element);
    this.changed.add(section);
    if (section.nodes.length >= SPLIT_AT_NODES) this.split(section);
  }

  /**
   * A block with a top margin cannot start a section: in the flow that margin collapses with the
   * bottom margin of the block before it, across a section's edge the two would add up. A block of
   * a kind not met before does not start one either.
   */
  private canStartSection(node: ChildNode): boolean {
    if (node.nodeType !== 1) return false;
    return !this.shadow || topMarginByKind.get(kindOf(node as Element)) === false;
  }

  /** Learns whether blocks of the kinds among `elements` (now in their slots) have a top margin. */
  private learnKinds(elements: readonly Element[]): void {
    for (const element of elements) {
      const kind = kindOf(element);
      // The first block has its top margin taken away.
      if (topMarginByKind.has(kind) || element === this.root.firstElementChild || !element.isConnected) continue;
      topMarginByKind.set(kind, (parseFloat(getComputedStyle(element).marginTop) || 0) !== 0);
    }
  }

  private addSection(at: number): Section {
    let section: Section;
    if (this.shadow) {
      const document = this.root.ownerDocument;
      const box = document.createElement('div');
      box.className = 'section';
      const slot = document.createElement('slot');
      box.append(slot);
      const next = this.sections[at]?.box ?? null;
      this.shadow.insertBefore(box, next);
      section = { nodes: [], box, slot, near: false };
      this.sectionOfBox.set(box, section);
      this.observer?.observe(box);
    } else {
      section = { nodes: [], box: null, slot: null, near: false };
    }
    this.sections.splice(at, 0, section);
    return section;
  }

  /** Cuts a section grown large in its middle into sections of the usual size. */
  private split(section: Section): void {
    let at = this.sections.indexOf(section);
    let cut = SECTION_NODES;
    while (section.nodes.length - cut >= SECTION_NODES) {
      while (cut < section.nodes.length && !this.canStartSection(section.nodes[cut]!)) cut++;
      if (section.nodes.length - cut < SECTION_NODES / 2) return;
      const next = this.addSection(++at);
      const moved = section.nodes.splice(cut);
      next.nodes.push(...moved);
      for (const node of moved) this.sectionOf.set(node, next);
      this.changed.add(next);
      section = next;
      cut = SECTION_NODES;
    }
  }

  private assign(section: Section): void {
    if (!section.slot || !section.box) return;
    section.slot.assign(...(section.nodes as (Element | Text)[]));
    let blocks = 0;
    for (const node of section.nodes) if (node.nodeType === 1) blocks++;
    // "auto": once laid out, the section keeps its real height while skipped.
    section.box.style.setProperty('contain-intrinsic-size', `auto ${blocks * ESTIMATED_BLOCK_PX}px`);
  }
}
