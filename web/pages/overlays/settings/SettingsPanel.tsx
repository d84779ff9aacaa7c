import { useEffect, useId, useMemo } from 'preact/hooks';
import { usePageServices } from '../../../index/pageServices';
import { useStore } from '../../../state/useStore';
import { ShortcutRecorder, Switch } from '../../../ui/controls';
import { Icon } from '../../../ui/icons';
import type { OverlayDefinition } from '../../../ui/overlay';
import {
  folderRowOf,
  SettingsPanelModel,
  shortcutLinesOf,
  switchRowsOf,
  TEXT_RECORDING,
  TEXT_UNBOUND,
  versionText,
  type SwitchRowView,
} from './settingsModel';
import '../shared/overlay-ui.css';
import './settings.css';

function SwitchRow({ row, onChange }: { row: SwitchRowView; onChange: (value: boolean) => void }) {
  const id = useId();
  return (
    <label class={row.disabled ? 'settings-row settings-row--switch is-disabled' : 'settings-row settings-row--switch'}>
      <span class="settings-row-text">
        <span class="settings-row-title" id={`${id}-title`}>
          {row.title}
        </span>
        <span class="settings-row-desc" id={`${id}-desc`}>
          {row.description}
        </span>
      </span>
      <Switch
        checked={row.checked}
        disabled={row.disabled}
        labelledBy={`${id}-title`}
        describedBy={`${id}-desc`}
        onChange={onChange}
      />
    </label>
  );
}

/** The settings overlay: every change applies at once, there is nothing to save. */
export function SettingsPanel() {
  const { host, settings } = usePageServices();
  const model = useMemo(() => new SettingsPanelModel(host, settings), [host, settings]);
  const value = useStore(settings.state);
  const { version, recordingFormat } = useStore(model.state);
  const ids = useId();

  useEffect(() => {
    void model.loadVersion();
    return () => model.dispose();
  }, [model]);

  const folder = folderRowOf(value);
  return (
    <div class="settings-panel">
      <header class="settings-header">
        <h2 class="ov-title">设置</h2>
        <p class="ov-subtitle">按自己的工作节奏调整桌面端行为</p>
      </header>

      <section class="settings-group" aria-label="常规">
        {switchRowsOf(value).map((row) => (
          <SwitchRow key={row.key} row={row} onChange={(checked) => void model.setSwitch(row.key, checked)} />
        ))}
      </section>

      <section class="settings-group">
        <div class="settings-row">
          <span class="settings-row-text">
            <span class="settings-row-title" id={`${ids}-folder`}>
              文件保存目录
            </span>
            <span class="settings-row-desc settings-folder-path" title={folder.text}>
              {folder.shown}
            </span>
          </span>
          <span class="settings-row-actions">
            {folder.canReset && (
              <button
                type="button"
                class="ov-link"
                disabled={folder.disabled}
                aria-describedby={`${ids}-folder`}
                onClick={() => void model.resetFolder()}
              >
                恢复默认
              </button>
            )}
            <button
              type="button"
              class="ov-btn ov-btn--small"
              disabled={folder.disabled}
              onClick={() => void model.chooseFolder()}
            >
              <Icon name="folderOpen" size={15} />
              选择目录
            </button>
          </span>
        </div>
      </section>

      <section class="settings-group">
        <div class="settings-row settings-row--block-head">
          <span class="settings-row-text">
            <span class="settings-row-title" id={`${ids}-keys`}>
              转换热键
            </span>
            <span class="settings-row-desc">
              检测到链接或 Markdown 后，在任意应用按下即可直接转换。点击键位后按新组合改键，按退格清除
            </span>
          </span>
          <span class="settings-row-actions">
            <button
              type="button"
              class="ov-link"
              disabled={value.loading}
              aria-describedby={`${ids}-keys`}
              onClick={() => void model.resetShortcuts()}
            >
              恢复默认
            </button>
          </span>
        </div>
        <ul class="settings-shortcuts">
          {shortcutLinesOf(value, recordingFormat).map((line) => (
            <li key={line.format} class="settings-shortcut-line">
              <span class="settings-shortcut-label">
                <Icon name="keyboard" size={15} />
                {line.label}
              </span>
              <ShortcutRecorder
                accelerator={line.accelerator}
                label={line.buttonName}
                recording={line.recording}
                error={line.error}
                disabled={line.disabled}
                recordingText={TEXT_RECORDING}
                emptyText={TEXT_UNBOUND}
                onStart={() => model.startRecording(line.format)}
                onCancel={() => model.stopRecording(line.format)}
                onRecord={(accelerator) => void model.record(line.format, accelerator)}
              />
            </li>
          ))}
        </ul>
      </section>

      <section class="settings-group">
        <div class="settings-row">
          <span class="settings-row-title">应用版本</span>
          <span class="settings-version">{versionText(version)}</span>
        </div>
      </section>
    </div>
  );
}

export const settingsOverlay: OverlayDefinition = {
  component: SettingsPanel,
  cardClass: 'overlay-card--settings',
  label: '设置',
};
