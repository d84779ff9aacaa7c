import { act, render } from '@testing-library/preact';
import { PageServicesContext, type PageServices } from '../../index/pageServices';
import { AuthState } from '../../service/auth';
import { ServiceClient } from '../../service/client';
import { ConvertState } from '../../service/convert';
import { TemplateList } from '../../service/templates';
import { DetectionState } from '../../state/detection';
import { SettingsState } from '../../state/settings';
import { OverlayController, OverlayHost, type OverlayDefinition } from '../../ui/overlay';
import { accountOverlay } from '../../pages/overlays/account/AccountPanel';
import { loginOverlay } from '../../pages/overlays/login/LoginPanel';
import { settingsOverlay } from '../../pages/overlays/settings/SettingsPanel';
import { templateEditorOverlay } from '../../pages/overlays/templateEditor/TemplateEditorPanel';
import type { FakeHost } from '../support/fakeHost';
import { ORIGIN, WINDOWS_UA } from '../support/page';

export const OVERLAYS: Record<string, OverlayDefinition> = {
  login: loginOverlay,
  templateEditor: templateEditorOverlay,
  settings: settingsOverlay,
  account: accountOverlay,
};

/** The convert panel's page services over a fake host, with the service at ORIGIN. */
export function pageServices(fake: FakeHost): PageServices {
  const host = fake.window('convert-panel');
  const client = new ServiceClient(host, { origin: ORIGIN, userAgent: WINDOWS_UA });
  const auth = new AuthState(client);
  return {
    route: 'convert-panel',
    host,
    client,
    auth,
    settings: new SettingsState(host),
    detection: new DetectionState({ host, platforms: client.platforms }),
    convert: new ConvertState(client, auth),
    templates: new TemplateList(client, auth),
  };
}

/** Renders the overlay host with the four overlays and opens one of them. */
export function openOverlay(services: PageServices, key: string, data: unknown = null) {
  const controller = new OverlayController();
  const view = render(
    <PageServicesContext.Provider value={services}>
      <OverlayHost controller={controller} overlays={OVERLAYS}>
        <button>behind</button>
      </OverlayHost>
    </PageServicesContext.Provider>,
  );
  act(() => controller.open(key, data));
  return { controller, ...view };
}

/** A message that a frame of `origin` posts to this window. */
export function postFromFrame(origin: string, data: unknown): void {
  act(() => {
    window.dispatchEvent(new MessageEvent('message', { origin, data }));
  });
}
