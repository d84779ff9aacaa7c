/**
 * The Markdown preview of the convert panel. The root carries the class "md-preview", by which the
 * rich-text copy finds it. The text is parsed only when it changes; its blocks enter the page in
 * time slices (all at once for ordinary answers) and Mermaid boxes are drawn afterwards. Links never navigate the window: in-page footnote links scroll inside the preview and
 * other addresses are handed to `onOpenLink` (the panel opens them with the system browser).
 */
import { useLayoutEffect, useMemo, useRef } from 'preact/hooks';
import { renderMermaidDiagrams } from './mermaid-diagrams';
import { insertProgressively } from './progressive-insert';
import { planPreview } from './render-preview';
import '../theme/tokens.css';
import 'katex/dist/katex.min.css';
import './preview.css';

export interface MarkdownPreviewProps {
  text: string;
  /** Called with the address of a pressed link that leads outside the preview. */
  onOpenLink?: (href: string) => void;
  class?: string;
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

export function MarkdownPreview({ text, onOpenLink, class: extraClass }: MarkdownPreviewProps) {
  const rootRef = useRef<HTMLDivElement>(null);
  const plan = useMemo(() => planPreview(text), [text]);

  useLayoutEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    let current = true;
    const isCurrent = () => current && root.isConnected;
    const stop = insertProgressively(root, plan, () => {
      if (!root.querySelector('.md-mermaid')) return;
      renderMermaidDiagrams(root, isCurrent).catch(() => {
        // Each diagram already falls back on its own; nothing may escape the preview.
      });
    });
    return () => {
      current = false;
      stop();
    };
  }, [plan]);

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
