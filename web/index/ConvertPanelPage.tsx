import { useEffect } from 'preact/hooks';
import { ConvertPanel } from '../pages/convert-panel/ConvertPanel';
import { deferredModule, loadAfterPaint } from '../ui/deferred';
import { OverlayHost, type DeferredOverlay } from '../ui/overlay';
import { preparePreview } from '../ui/preview/DeferredPreview';
import { wechatCopyCode } from '../ui/wechat/deferred-copy';

// The convert panel's dialogs, by overlay key. Each is a chunk of its own: the panel's first frame
// shows none of them.
export const CONVERT_PANEL_OVERLAYS: Record<string, DeferredOverlay> = {
  login: deferredModule(() => import('../pages/overlays/login/LoginPanel').then((code) => code.loginOverlay)),
  templateEditor: deferredModule(() =>
    import('../pages/overlays/templateEditor/TemplateEditorPanel').then((code) => code.templateEditorOverlay),
  ),
  settings: deferredModule(() => import('../pages/overlays/settings/SettingsPanel').then((code) => code.settingsOverlay)),
  account: deferredModule(() => import('../pages/overlays/account/AccountPanel').then((code) => code.accountOverlay)),
};

/**
 * What the panel loads once its first frame is out, most wanted first: the preview (an answer may
 * arrive any moment), then the dialogs, then the WeChat copy. Anything used earlier loads on demand.
 */
export const AFTER_FIRST_PAINT: readonly (() => Promise<unknown>)[] = [
  () => preparePreview(),
  ...Object.values(CONVERT_PANEL_OVERLAYS).map((overlay) => () => overlay.load()),
  () => wechatCopyCode.load(),
];

/**
 * The convert panel with the dialogs it opens: one chunk, which the float notification never loads.
 * The chunk holds only what the panel's first screen draws.
 */
export default function ConvertPanelPage() {
  useEffect(() => {
    void loadAfterPaint(AFTER_FIRST_PAINT);
  }, []);
  return (
    <OverlayHost overlays={CONVERT_PANEL_OVERLAYS}>
      <ConvertPanel />
    </OverlayHost>
  );
}
