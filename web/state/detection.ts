import type { ClipboardDetection, Host } from '../host';
import type { PlatformTable } from '../service/sharePlatforms';
import { looksLikeMarkdown } from './markdownDetect';
import { createStore, type Store } from './store';

export const CLIPBOARD_DETECTED = 'clipboard-detected';

export interface DetectionValue {
  content: string;
  kind: 'link' | 'markdown' | null;
  hasNew: boolean;
  isLive: boolean;
  isReady: boolean;
}

export interface DetectionDeps {
  host: Host;
  platforms: PlatformTable;
  /** Only the convert panel's page reports live detections, so each counts once. */
  reportDetection?: (kind: string) => void;
}

/**
 * The page's view of the host's latest clipboard detection, checked again with the page's own
 * rules: a link must be a share link of the page's table, other text must read as Markdown.
 */
export class DetectionState {
  readonly state: Store<DetectionValue> = createStore<DetectionValue>({
    content: '',
    kind: null,
    hasNew: false,
    isLive: false,
    isReady: false,
  });
  private disposed = false;
  private unlisten: (() => void) | null = null;
  /** A live detection was taken: the host's stored one can only be the same or older. */
  private liveTaken = false;

  constructor(private readonly deps: DetectionDeps) {}

  async start(): Promise<void> {
    this.unlisten ??= this.deps.host.listen(CLIPBOARD_DETECTED, (payload) => this.accept(payload, true));
    try {
      const latest = await this.deps.host.commands.getLatestClipboard();
      if (!this.disposed && !this.liveTaken && latest !== null) this.accept(latest, false);
    } catch {
      // A failed query leaves the state empty but ready.
    }
    if (!this.disposed) this.state.update((current) => ({ ...current, isReady: true }));
  }

  dispose(): void {
    this.disposed = true;
    this.unlisten?.();
    this.unlisten = null;
  }

  clearNew(): void {
    this.state.update((current) => ({ ...current, hasNew: false }));
  }

  clear(): void {
    this.state.update((current) => ({ ...current, content: '', kind: null, hasNew: false, isLive: false }));
  }

  /** Puts back a detection the panel cleared ("撤销"); it is not a new detection. */
  restore(value: DetectionValue): void {
    this.state.update((current) => ({ ...current, content: value.content, kind: value.kind, isLive: value.isLive, hasNew: false }));
  }

  private accept(detection: unknown, live: boolean): void {
    if (this.disposed || typeof detection !== 'object' || detection === null) return;
    const { content, kind } = detection as Partial<ClipboardDetection>;
    if (typeof content !== 'string' || typeof kind !== 'string') return;
    let accepted: string;
    if (kind === 'link') {
      const link = this.deps.platforms.findShareLink(content);
      if (link === null) return;
      accepted = link;
    } else {
      if (!looksLikeMarkdown(content)) return;
      accepted = content;
    }
    this.state.update((current) => ({
      ...current,
      content: accepted,
      kind: kind === 'link' ? 'link' : 'markdown',
      hasNew: true,
      isLive: live,
    }));
    if (live) {
      this.liveTaken = true;
      this.deps.reportDetection?.(kind);
    }
  }
}
