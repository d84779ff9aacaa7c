/**
 * The Markdown preview as a screen that paints before it draws: the preview's code (markdown-it,
 * highlight.js, KaTeX and their styles, several hundred kilobytes) is its own chunk. The screen
 * asks for it after its first frame (`preparePreview`); a text shown before it lands waits in an
 * empty, busy preview area and is drawn with whatever text is current once the code is here, so
 * no text is lost and the layout does not jump. Vite resolves the import only after the chunk's
 * styles have loaded, so the preview never draws unstyled.
 */
import { deferredModule, type DeferredModule, useDeferredModule } from '../deferred';
import type { MarkdownPreviewProps } from './MarkdownPreview';
import './deferred-preview.css';

export type PreviewCode = typeof import('./preview-chunk');

export const previewCode: DeferredModule<PreviewCode> = deferredModule(() => import('./preview-chunk'));

const prepared = new WeakMap<DeferredModule<PreviewCode>, Promise<void>>();

/**
 * Loads the preview's code and then warms its renderers up in idle time, once per page. Called
 * after the screen has painted, so neither the load nor the warm-up competes with the first frame
 * (a text shown earlier loads the code sooner, but the warm-up still waits for this call).
 */
export function preparePreview(code: DeferredModule<PreviewCode> = previewCode): Promise<void> {
  let preparing = prepared.get(code);
  if (!preparing) {
    preparing = code.load().then(
      (loaded) => loaded.warmUpPreview(),
      (error: unknown) => {
        prepared.delete(code);
        throw error;
      },
    );
    prepared.set(code, preparing);
  }
  return preparing;
}

export interface DeferredPreviewProps extends MarkdownPreviewProps {
  /** The preview's code (tests give their own). */
  code?: DeferredModule<PreviewCode>;
}

export function DeferredPreview({ code = previewCode, ...props }: DeferredPreviewProps) {
  const state = useDeferredModule(code);
  if (state.status === 'ready') {
    const { MarkdownPreview } = state.value;
    return <MarkdownPreview {...props} />;
  }
  if (state.status === 'failed') {
    // Without the preview's code the text is still shown, as it is, with a way to try again.
    return (
      <div class="md-preview-fallback">
        <p class="md-preview-fallback__status" role="alert">
          预览加载失败
          <button type="button" class="tool-button" onClick={state.retry}>
            重试
          </button>
        </p>
        <pre class="md-preview-fallback__text">{props.text}</pre>
      </div>
    );
  }
  return <div class="md-preview-pending" aria-busy="true" />;
}
