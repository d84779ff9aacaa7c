/**
 * The Markdown preview of the convert panel. The root carries the class "md-preview", by which the
 * rich-text copy finds it. The first screen of a text is shown at once and the rest fills in
 * without holding up the window (see preview-session); when the text changes, the chunks it shares
 * with the text before are kept. Links never navigate the window: in-page footnote links scroll
 * inside the preview and other addresses are handed to `onOpenLink` (the panel opens them with the
 * system browser).
 */
import { useLayoutEffect, useRef } from 'preact/hooks';
import type { DiagramLoader } from './mermaid-diagrams';
import { PreviewSession } from './preview-session';
import '../theme/tokens.css';
import 'katex/dist/katex.min.css';
import './preview.css';

export interface MarkdownPreviewProps {
  text: string;
  /** Called with the address of a pressed link that leads outside the preview. */
  onOpenLink?: (href: string) => void;
  class?: string;
  /** Loads the diagram library (tests give their own). */
  loadDiagrams?: DiagramLoader;
}

/**
 * Schemes a pressed link may be handed on with. Others (custom protocol handlers such as
 * "ms-msdt:" or "search-ms:", local files) could start programs on the user's machine when opened.
 */
const OPENABLE_LINK = /^(?:https?:|mailto:)/i;

function scrollToFootnote(root: HTMLElement, fragment: string): void {
  const id = decodeURIComponent(fragment.slice(1));
  const target = Array.from(root.querySelectorAll('[id]')).find((element) => element.id === id);
  target?.scrollIntoView({ block: 'nearest' });
}

export function MarkdownPreview({ text, onOpenLink, class: extraClass, loadDiagrams }: MarkdownPreviewProps) {
  const rootRef = useRef<HTMLDivElement>(null);
  const session = useRef<PreviewSession | null>(null);

  useLayoutEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    const current = new PreviewSession(root, text, { previous: session.current, loadDiagrams });
    session.current = current;
    return () => current.stop();
  }, [text]);

  const onClick = (event: MouseEvent) => {
    const root = rootRef.current;
    const link = (event.target as Element | null)?.closest?.('a');
    if (!root || !link || !root.contains(link)) return;
    event.preventDefault();
    const href = link.getAttribute('href') ?? '';
    if (href.startsWith('#')) scrollToFootnote(root, href);
    else if (OPENABLE_LINK.test(href)) onOpenLink?.(href);
  };

  return <div ref={rootRef} class={extraClass ? `md-preview ${extraClass}` : 'md-preview'} onClick={onClick} />;
}
