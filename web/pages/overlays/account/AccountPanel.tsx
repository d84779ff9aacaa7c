import { useEffect, useMemo, useRef } from 'preact/hooks';
import { usePageServices } from '../../../index/pageServices';
import { useStore } from '../../../state/useStore';
import { Icon, type IconName } from '../../../ui/icons';
import type { OverlayDefinition, OverlayProps } from '../../../ui/overlay';
import { AccountPanelModel, type AccountTab } from './accountModel';
import { ProfileTab } from './ProfileTab';
import { RecordsTab } from './RecordsTab';
import '../shared/overlay-ui.css';
import './account.css';

const TABS: readonly { tab: AccountTab; label: string; icon: IconName }[] = [
  { tab: 'account', label: '账号信息', icon: 'idCard' },
  { tab: 'records', label: '导出记录', icon: 'history' },
];

/** The signed-in user's profile and past conversions, in two tabs. */
export function AccountPanel({ close }: OverlayProps) {
  const { client, auth } = usePageServices();
  const model = useMemo(() => new AccountPanelModel({ client, auth }), [client, auth]);
  const { tab } = useStore(model.state);
  const tabButtons = useRef<(HTMLButtonElement | null)[]>([]);

  useEffect(() => {
    void model.start();
    return () => model.dispose();
  }, [model]);

  const select = (index: number) => {
    const next = TABS[(index + TABS.length) % TABS.length];
    model.showTab(next.tab);
    tabButtons.current[TABS.indexOf(next)]?.focus();
  };

  return (
    <div class="acct-panel">
      <div class="acct-tabs" role="tablist" aria-label="账户">
        {TABS.map((item, index) => (
          <button
            key={item.tab}
            ref={(element) => {
              tabButtons.current[index] = element;
            }}
            type="button"
            role="tab"
            id={`acct-tab-${item.tab}`}
            class={tab === item.tab ? 'acct-tab is-current' : 'acct-tab'}
            aria-selected={tab === item.tab}
            aria-controls="acct-tabpanel"
            tabIndex={tab === item.tab ? 0 : -1}
            onClick={() => model.showTab(item.tab)}
            onKeyDown={(event) => {
              if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') {
                event.preventDefault();
                select(index + (event.key === 'ArrowRight' ? 1 : -1));
              }
            }}
          >
            <Icon name={item.icon} size={15} />
            {item.label}
          </button>
        ))}
      </div>
      <div class="acct-body" role="tabpanel" id="acct-tabpanel" aria-labelledby={`acct-tab-${tab}`}>
        {tab === 'account' ? <ProfileTab model={model} close={close} /> : <RecordsTab model={model} />}
      </div>
    </div>
  );
}

export const accountOverlay: OverlayDefinition = {
  component: AccountPanel,
  cardClass: 'overlay-card--account',
  label: '账户',
};
