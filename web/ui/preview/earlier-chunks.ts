/**
 * The chunks a render of the same preview left in the page, which the render of the edited text
 * keeps where it can: a chunk whose key comes again keeps its nodes, untouched; chunks the new text
 * skipped over go. Chunks are passed in order, so the earlier chunks not passed yet are always the
 * page's last ones, and a new chunk goes in before them.
 */

export interface ShownNodes {
  /** Identifies the chunk's finished markup; null when it cannot be reused. */
  readonly key: string | null;
  /** The top-level nodes the chunk made, in order. */
  readonly nodes: readonly ChildNode[];
}

export class EarlierChunks<Chunk extends ShownNodes> {
  private readonly chunks: (Chunk | null)[];
  /** How many of `chunks` are behind: taken or dropped. */
  private passed = 0;
  /** Positions in `chunks` by key, in order. */
  private readonly byKey = new Map<string, number[]>();
  private takenCount = 0;

  constructor(chunks: readonly Chunk[]) {
    this.chunks = [...chunks];
    this.chunks.forEach((chunk, at) => {
      if (chunk!.key === null) return;
      const same = this.byKey.get(chunk!.key);
      if (same) same.push(at);
      else this.byKey.set(chunk!.key, [at]);
    });
  }

  /** How many chunks were kept so far. */
  get taken(): number {
    return this.takenCount;
  }

  /** Whether a chunk with `key` is still there to be taken. */
  has(key: string): boolean {
    return this.nextWith(key) !== undefined;
  }

  /** Takes the first chunk with `key` not passed yet; the chunks before it go. */
  take(key: string): Chunk | undefined {
    const at = this.nextWith(key);
    if (at === undefined) return undefined;
    this.byKey.get(key)!.shift();
    const taken = this.chunks[at]!;
    for (let skipped = this.passed; skipped < at; skipped++) this.drop(skipped);
    this.chunks[at] = null;
    this.passed = at + 1;
    this.takenCount++;
    return taken;
  }

  /** The node new chunks go before: the first node of the earlier chunks not passed yet. */
  insertionPoint(): ChildNode | null {
    for (let at = this.passed; at < this.chunks.length; at++) {
      const first = this.chunks[at]?.nodes[0];
      if (first) return first;
    }
    return null;
  }

  /** Removes every chunk not passed yet from the page (the new text is done, or shares nothing). */
  dropRest(): void {
    for (let at = this.passed; at < this.chunks.length; at++) this.drop(at);
    this.passed = this.chunks.length;
  }

  /** The chunks not passed yet, still in the page, in order. */
  remaining(): Chunk[] {
    return this.chunks.slice(this.passed).filter((chunk): chunk is Chunk => chunk !== null);
  }

  private nextWith(key: string): number | undefined {
    const positions = this.byKey.get(key);
    if (!positions) return undefined;
    while (positions.length > 0 && (positions[0]! < this.passed || this.chunks[positions[0]!] === null)) positions.shift();
    return positions[0];
  }

  private drop(at: number): void {
    for (const node of this.chunks[at]?.nodes ?? []) node.remove();
    this.chunks[at] = null;
  }
}
