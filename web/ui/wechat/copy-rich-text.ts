/**
 * Puts article markup on the clipboard in two formats, "text/html" and "text/plain". The
 * asynchronous clipboard is used when the web view offers it; otherwise (or when it refuses) a
 * one-shot copy handler fills both formats during the document's copy command.
 */
import { finishPreview } from '../preview/preview-completion';
import { buildArticle, richTextToPlainText } from './build-rich-text';

export const COPY_FAILED = '复制失败';

export class CopyFailedError extends Error {
  constructor(readonly reason?: unknown) {
    super(COPY_FAILED);
    this.name = 'CopyFailedError';
  }
}

async function writeWithClipboardApi(markup: string, plain: string): Promise<boolean> {
  const clipboard = globalThis.navigator?.clipboard;
  if (!clipboard?.write || typeof ClipboardItem === 'undefined') return false;
  try {
    await clipboard.write([
      new ClipboardItem({
        'text/html': new Blob([markup], { type: 'text/html' }),
        'text/plain': new Blob([plain], { type: 'text/plain' }),
      }),
    ]);
    return true;
  } catch {
    return false;
  }
}

function writeWithCopyCommand(doc: Document, markup: string, plain: string): boolean {
  const onCopy = (event: ClipboardEvent) => {
    if (!event.clipboardData) return;
    event.clipboardData.setData('text/html', markup);
    event.clipboardData.setData('text/plain', plain);
    event.preventDefault();
  };
  doc.addEventListener('copy', onCopy, { once: true });
  try {
    return doc.execCommand('copy');
  } catch {
    return false;
  } finally {
    doc.removeEventListener('copy', onCopy);
  }
}

/** Writes `markup` and its plain-text twin; rejects with "复制失败" when neither way works. */
export async function copyRichText(markup: string, doc: Document = document): Promise<void> {
  const plain = richTextToPlainText(markup);
  if (await writeWithClipboardApi(markup, plain)) return;
  if (!writeWithCopyCommand(doc, markup, plain)) throw new CopyFailedError();
}

/**
 * Builds the article from a preview root and copies it; any failure rejects with "复制失败". What
 * the preview still had to do in the background (chunks, formulas, code, diagrams) is done first,
 * so the article is never cut short; a preview removed meanwhile fails the copy. Formulas are
 * typeset as SVG (MathJax loads on the first copy).
 */
export async function copyPreviewForWeChat(previewElement: Element | null): Promise<void> {
  let markup: string;
  try {
    if (!previewElement) throw new Error('no preview to copy');
    await finishPreview(previewElement);
    markup = await buildArticle(previewElement);
  } catch (error) {
    throw new CopyFailedError(error);
  }
  await copyRichText(markup, previewElement.ownerDocument);
}
