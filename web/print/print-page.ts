/**
 * The page the service prints answers with: the preview's own rendering (normalisation,
 * markdown-it, KaTeX, highlight.js, Mermaid) laid out for paper or for one long picture. The
 * service drives it over the DevTools protocol: it calls `quorvixPrint.render` and then prints
 * or captures the page, or calls `quorvixPrint.diagram` for a Mermaid drawing of a Word document.
 */
import { renderMermaidDiagrams } from '../ui/preview/mermaid-diagrams';
import { renderPreviewMarkup } from '../ui/preview/render-preview';
import { applyLook, type TemplateLook } from './document-look';
import { fitWideBlocks } from './fit-wide-blocks';
import '../ui/theme/tokens.css';
import 'katex/dist/katex.min.css';
import '../ui/preview/preview.css';
import './print.css';

export interface PrintRequest {
  markdown: string;
  /** "pdf": laid out by the page size; "png": one column of fixed width, as tall as needed. */
  target: 'pdf' | 'png';
  style?: TemplateLook | null;
  /**
   * For "pdf": the width between the page margins in CSS pixels. The page is laid out at that
   * width before printing, so what is measured here (wide formulas, tables) is what is printed.
   */
  columnWidth?: number;
  /** The PDF's title property, the same title the file is named after. */
  title?: string;
}

export interface PageSize {
  width: number;
  height: number;
}

export interface DiagramBox extends PageSize {
  drawn: boolean;
  x: number;
  y: number;
}

const root = document.getElementById('document') as HTMLElement;

function pageSize(): PageSize {
  const element = document.documentElement;
  return { width: Math.ceil(element.scrollWidth), height: Math.ceil(element.scrollHeight) };
}

/**
 * Waits for the fonts the document uses. (No animation frame: a page the browser keeps in the
 * background gets none, and its layout is read synchronously anyway.)
 */
async function settle(): Promise<void> {
  await document.fonts.ready;
}

async function render(request: PrintRequest): Promise<PageSize> {
  document.documentElement.dataset.target = request.target;
  if (request.target === 'pdf' && request.columnWidth) root.style.width = `${request.columnWidth}px`;
  else root.style.removeProperty('width');
  applyLook(root, request.style ?? null);
  root.innerHTML = renderPreviewMarkup(request.markdown);
  // A PDF's title property is the page title: the title the service named the file after (the
  // one the Word file carries too), else the answer's first heading.
  document.title =
    request.title?.trim() || root.querySelector('h1, h2, h3, h4, h5, h6')?.textContent?.trim() || 'Quorvix';
  if (root.querySelector('.md-mermaid')) await renderMermaidDiagrams(root, () => true);
  await settle();
  fitWideBlocks(root);
  return pageSize();
}

/** Draws one Mermaid source alone; `drawn` is false when it fell back to its source text. */
async function diagram(source: string): Promise<DiagramBox> {
  document.documentElement.dataset.target = 'diagram';
  root.style.removeProperty('width');
  applyLook(root, null);
  root.innerHTML = renderPreviewMarkup('```mermaid\n' + source.replace(/\n?$/, '\n') + '```\n');
  await renderMermaidDiagrams(root, () => true);
  await settle();
  const svg = root.querySelector('.md-mermaid svg');
  if (!svg) return { drawn: false, x: 0, y: 0, width: 0, height: 0 };
  const box = svg.getBoundingClientRect();
  return {
    drawn: true,
    x: Math.floor(box.left + window.scrollX),
    y: Math.floor(box.top + window.scrollY),
    width: Math.ceil(box.width),
    height: Math.ceil(box.height),
  };
}

declare global {
  interface Window {
    quorvixPrint?: { render: typeof render; diagram: typeof diagram };
  }
}

window.quorvixPrint = { render, diagram };
