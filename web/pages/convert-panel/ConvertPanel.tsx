import type { ComponentChildren } from 'preact';
import { useEffect, useMemo, useRef } from 'preact/hooks';
import { usePageServices } from '../../index/pageServices';
import { TemplateList } from '../../service/templates';
import { useStore } from '../../state/useStore';
import { EditMenuHost, Header } from '../../ui/chrome';
import { useOverlay } from '../../ui/overlay';
import { ActionsColumn } from './ActionsColumn';
import { ConvertPanelModel } from './ConvertPanelModel';
import { HeaderActions } from './HeaderActions';
import { PreviewColumn } from './PreviewColumn';
import { TemplatePicker } from './TemplatePicker';
import './convert-panel.css';

const ignore = () => undefined;

/** The main window's screen: what was detected or typed, its preview, and the conversion. */
export function ConvertPanel() {
  const services = usePageServices();
  const { open } = useOverlay();
  const model = useMemo(
    () =>
      new ConvertPanelModel({
        host: services.host,
        client: services.client,
        auth: services.auth,
        settings: services.settings,
        detection: services.detection,
        convert: services.convert,
        templates: services.templates ?? new TemplateList(services.client, services.auth),
        openOverlay: open,
      }),
    [services, open],
  );
  useEffect(() => {
    model.start();
    return () => model.dispose();
  }, [model]);
  const view = useStore(model.view);
  const previewHost = useRef<HTMLDivElement>(null);
  const { host } = services;

  const header = (actions: ComponentChildren) => (
    <Header
      title="Quorvix"
      window={host.window}
      onClose={() => host.commands.hideConvertPanel().catch(ignore)}
      actions={actions}
    />
  );

  if (view.verifying) {
    // The window's own bar is there from the first frame: it can be moved, minimised and closed
    // while the stored sign-in is checked.
    return (
      <main class="convert-panel convert-panel--verifying">
        {header(null)}
        <div class="verifying-body">
          <p class="verifying-text" role="status">
            加载中…
          </p>
        </div>
      </main>
    );
  }

  const openLink = (href: string) => host.openExternal(href).catch(ignore);
  const copyPreview = () => void model.copyForWeChat(previewHost.current?.querySelector('.md-preview') ?? null);

  return (
    <main class="convert-panel">
      <EditMenuHost readClipboardText={host.commands.readClipboardText} />
      {header(<HeaderActions view={view} model={model} />)}
      <div class="panel-body">
        <PreviewColumn view={view} model={model} previewHost={previewHost} openLink={openLink} />
        <ActionsColumn view={view} model={model} copyPreview={copyPreview} />
      </div>
      {view.panel.pickerOpen && <TemplatePicker view={view} model={model} />}
    </main>
  );
}
