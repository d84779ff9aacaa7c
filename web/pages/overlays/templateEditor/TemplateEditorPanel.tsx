import { useEffect, useMemo } from 'preact/hooks';
import { usePageServices } from '../../../index/pageServices';
import { announceTemplatesUpdated } from '../../../service/templates';
import { useStore } from '../../../state/useStore';
import { Icon } from '../../../ui/icons';
import { useOverlay, type OverlayDefinition, type OverlayProps } from '../../../ui/overlay';
import { useWindowMessages } from '../shared/useWindowMessages';
import { editorStatusText, editorTitle, templateIdOf, TemplateEditorModel, TEXT_SIGN_IN_EXPIRED } from './templateEditorModel';
import '../shared/overlay-ui.css';
import './templateEditor.css';

/** The service's Word template editor in a frame, under a header of our own. */
export function TemplateEditorPanel({ data, close }: OverlayProps) {
  const { client, auth } = usePageServices();
  const { open } = useOverlay();
  const templateId = templateIdOf(data);
  const model = useMemo(
    () =>
      new TemplateEditorModel({
        serviceOrigin: client.origin,
        templateId,
        auth: auth.state,
        getLoginToken: () => auth.getLoginToken(),
        openLogin: () => open('login'),
        announceTemplatesUpdated: () => announceTemplatesUpdated(),
        close,
      }),
    [client, auth, templateId, open, close],
  );
  const view = useStore(model.state);

  useEffect(() => {
    model.start();
    return () => model.dispose();
  }, [model]);
  useWindowMessages((origin, message) => model.receive(origin, message));

  const title = editorTitle(templateId);
  const status = editorStatusText(view, templateId);
  const failed = status === TEXT_SIGN_IN_EXPIRED;
  return (
    <div class="template-editor">
      <header class="template-editor-header">
        <h2 class="ov-title">{title}</h2>
        <button type="button" class="ov-icon-btn" aria-label="关闭" title="关闭" onClick={close}>
          <Icon name="close" size={16} />
        </button>
      </header>
      <div class="template-editor-body">
        {status !== null && (
          <p class={failed ? 'ov-status ov-status--error template-editor-status' : 'ov-status template-editor-status'} role={failed ? 'alert' : 'status'}>
            {failed ? <Icon name="alert" size={16} /> : <Icon name="spinner" size={16} class="template-editor-spinner" />}
            {status}
          </p>
        )}
        {view.phase === 'frame' && (
          <iframe
            key={view.url}
            class={view.loaded ? 'template-editor-frame is-loaded' : 'template-editor-frame'}
            src={view.url}
            title={title}
            onLoad={() => model.frameLoaded()}
          />
        )}
      </div>
    </div>
  );
}

export const templateEditorOverlay: OverlayDefinition = {
  component: TemplateEditorPanel,
  cardClass: 'overlay-card--template-editor',
  hideCloseButton: true,
  label: (data) => editorTitle(templateIdOf(data)),
};
