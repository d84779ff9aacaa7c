import { useEffect, useState } from 'preact/hooks';
import { Icon } from '../../ui/icons';
import type { ConvertPanelModel } from './ConvertPanelModel';
import type { PanelView } from './panelView';

interface Props {
  view: PanelView;
  model: ConvertPanelModel;
}

/** The user's picture, else the first character of the name, else a person icon. */
function Avatar({ picture, name }: { picture: string | null; name: string }) {
  const [broken, setBroken] = useState(false);
  useEffect(() => setBroken(false), [picture]);
  if (picture !== null && !broken) {
    return <img class="account-avatar" src={picture} alt="" onError={() => setBroken(true)} />;
  }
  const initial = Array.from(name)[0];
  // Drawn by the style sheet, so the button's text stays its name alone.
  if (initial !== undefined) return <span class="account-avatar account-avatar--initial" data-initial={initial} aria-hidden="true" />;
  return <Icon name="user" size={16} />;
}

/** The panel's part of the header: the update pill, settings and the account button. */
export function HeaderActions({ view, model }: Props) {
  const { update } = view.panel;
  const signedIn = view.auth.isLoggedIn;
  const name = view.displayName;
  return (
    <>
      {update !== null && (
        <button
          type="button"
          class={`update-pill${update.phase === 'installing' ? ' update-pill--installing' : ''}`}
          title={`发现新版本 v${update.version}，点击更新`}
          aria-label={`发现新版本 v${update.version}，点击更新`}
          disabled={update.phase === 'installing'}
          onClick={() => void model.installUpdate()}
        >
          <Icon name={update.phase === 'installing' ? 'spinner' : 'sparkle'} size={13} class={update.phase === 'installing' ? 'spin' : undefined} />
          {update.phase === 'installing' ? '更新中' : '新版本'}
        </button>
      )}
      <button type="button" class="header-icon-button" aria-label="设置" title="设置" onClick={() => model.openSettings()}>
        <Icon name="settings" size={17} />
      </button>
      <button
        type="button"
        class={`account-button${signedIn ? ' account-button--signed-in' : ''}`}
        aria-label="账户"
        title={signedIn && name !== '' ? name : '账户'}
        onClick={() => model.openAccount()}
      >
        {signedIn ? <Avatar picture={view.avatar} name={name} /> : <Icon name="user" size={17} />}
        {/* The button is named "账户"; the user's name beside the picture is drawn by the style
            sheet (and is the tooltip), so it does not contradict that name. */}
        {signedIn && name !== '' && <span class="account-name" data-name={name} aria-hidden="true" />}
      </button>
    </>
  );
}
