/**
 * The WeChat rich-text copy as code loaded on demand: building the article pulls in the preview's
 * completion and, for formulas, MathJax, none of which the panel's first frame needs. The panel
 * preloads it after painting, so a press normally finds it here and copies without waiting.
 */
import { deferredModule, type DeferredModule } from '../deferred';

export const wechatCopyCode: DeferredModule<typeof import('./copy-rich-text')> = deferredModule(() => import('./copy-rich-text'));

/** Copies a rendered preview for the WeChat editor, loading the copy code first if it is not here. */
export async function copyPreviewForWeChat(preview: Element): Promise<void> {
  const code = wechatCopyCode.current() ?? (await wechatCopyCode.load());
  return code.copyPreviewForWeChat(preview);
}
