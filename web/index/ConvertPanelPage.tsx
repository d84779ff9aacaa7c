import { OverlayHost, type OverlayDefinition } from '../ui/overlay';
import { ConvertPanel } from '../pages/convert-panel/ConvertPanel';
import { accountOverlay } from '../pages/overlays/account/AccountPanel';
import { loginOverlay } from '../pages/overlays/login/LoginPanel';
import { settingsOverlay } from '../pages/overlays/settings/SettingsPanel';
import { templateEditorOverlay } from '../pages/overlays/templateEditor/TemplateEditorPanel';

// The convert panel's dialogs, by overlay key.
const CONVERT_PANEL_OVERLAYS: Record<string, OverlayDefinition> = {
  login: loginOverlay,
  templateEditor: templateEditorOverlay,
  settings: settingsOverlay,
  account: accountOverlay,
};

/** The convert panel with the dialogs it opens: one chunk, which the float notification never loads. */
export default function ConvertPanelPage() {
  return (
    <OverlayHost overlays={CONVERT_PANEL_OVERLAYS}>
      <ConvertPanel />
    </OverlayHost>
  );
}
