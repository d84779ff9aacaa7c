import { useEffect, useMemo } from 'preact/hooks';
import { usePageServices } from '../../../index/pageServices';
import { useStore } from '../../../state/useStore';
import { Icon } from '../../../ui/icons';
import type { OverlayDefinition, OverlayProps } from '../../../ui/overlay';
import { useWindowMessages } from '../shared/useWindowMessages';
import { LOGIN_FRAME_TITLE, LoginPanelModel, TEXT_LOGIN_LOADING } from './loginModel';
import '../shared/overlay-ui.css';
import './login.css';

/** The service's sign-in page in a frame; the page offers its own close, so the shell's is hidden. */
export function LoginPanel({ close }: OverlayProps) {
  const { client, auth } = usePageServices();
  const model = useMemo(
    () =>
      new LoginPanelModel({
        serviceOrigin: client.origin,
        getDeviceId: () => client.getDeviceId(),
        handleLoginSuccess: (access, refresh) => auth.handleLoginSuccess(access, refresh),
        close,
      }),
    [client, auth, close],
  );
  const { url, frameHeight } = useStore(model.state);

  useEffect(() => {
    void model.start();
    return () => model.dispose();
  }, [model]);
  useWindowMessages((origin, data) => void model.receive(origin, data));

  if (url === null) {
    return (
      <div class="login-panel login-panel--loading" style={{ height: `${frameHeight}px` }}>
        <p class="ov-status" role="status">
          <Icon name="spinner" size={16} class="login-spinner" />
          {TEXT_LOGIN_LOADING}
        </p>
      </div>
    );
  }
  return (
    <div class="login-panel">
      <iframe
        class="login-frame"
        src={url}
        title={LOGIN_FRAME_TITLE}
        scrolling="no"
        style={{ height: `${frameHeight}px` }}
      />
    </div>
  );
}

export const loginOverlay: OverlayDefinition = {
  component: LoginPanel,
  cardClass: 'overlay-card--login',
  hideCloseButton: true,
  label: LOGIN_FRAME_TITLE,
};
