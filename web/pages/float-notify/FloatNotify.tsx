import { useLayoutEffect, useMemo } from 'preact/hooks';
import { usePageServices } from '../../index/pageServices';
import { FORMATS, type FormatKey } from '../../service/config';
import { useStore } from '../../state/useStore';
import { Icon } from '../../ui/icons';
import { pressStartsDrag } from './dragStart';
import { FloatNotifyModel } from './floatNotifyModel';
import { describeScreen, type QuickArea } from './screen';
import { pageStorage } from './storedPosition';
import {
  TEXT_CLOSE,
  TEXT_DRAG_HANDLE,
  TEXT_FOLDER_ROW,
  TEXT_FORMAT_ROW,
  TEXT_FORMAT_SELECT,
  TEXT_OPEN_FILE,
  TEXT_OPEN_FOLDER,
  TEXT_SAVED_AS,
} from './texts';
import './float-notify.css';

const QUICK_AREA_ID = 'fn-quick';

/**
 * The float notification: the small card the host shows at the bottom-right corner when an AI
 * answer is copied. Draws nothing while hidden; everything it decides lives in FloatNotifyModel.
 */
export default function FloatNotify() {
  const { host, client, auth, settings, detection } = usePageServices();
  const model = useMemo(
    () => new FloatNotifyModel({ host, client, auth, settings, detection, storage: pageStorage() }),
    [host, client, auth, settings, detection],
  );
  useLayoutEffect(() => {
    model.start();
    return () => model.dispose();
  }, [model]);
  const screen = describeScreen(useStore(model.snapshot), client.platforms);
  if (!screen.visible) return null;

  const onMainPress = (event: MouseEvent) => {
    if (!pressStartsDrag(event)) return;
    event.preventDefault();
    void model.startDrag();
  };

  return (
    <main class="fn-card" onMouseEnter={() => model.pointerEnter()} onMouseLeave={() => model.pointerLeave()}>
      <div class="fn-main" onMouseDown={onMainPress}>
        <div class="fn-drag" role="group" aria-label={TEXT_DRAG_HANDLE} title={TEXT_DRAG_HANDLE}>
          <span class="fn-dot" aria-hidden="true" />
          <p class="fn-message" aria-live="polite">
            {screen.message}
          </p>
          {screen.countdown !== null && <span class="fn-countdown">{screen.countdown}</span>}
        </div>
        <div class="fn-split">
          <button
            type="button"
            class="fn-convert"
            disabled={screen.convertDisabled}
            onClick={() => model.pressConvert()}
          >
            {screen.convertLabel}
          </button>
          <button
            type="button"
            class="fn-arrow"
            aria-label={screen.arrowLabel}
            aria-expanded={screen.expanded}
            aria-controls={screen.quick ? QUICK_AREA_ID : undefined}
            onClick={() => model.toggleExpanded()}
          >
            <Icon name="chevronDown" size={14} stroke={2} class={screen.expanded ? 'fn-chevron fn-chevron--open' : 'fn-chevron'} />
          </button>
        </div>
        <button type="button" class="fn-close" aria-label={TEXT_CLOSE} title={TEXT_CLOSE} onClick={() => void model.close()}>
          <Icon name="close" size={14} stroke={2} />
        </button>
      </div>
      {screen.quick && <QuickAreaView quick={screen.quick} model={model} />}
    </main>
  );
}

function QuickAreaView({ quick, model }: { quick: QuickArea; model: FloatNotifyModel }) {
  if (quick.kind === 'result') {
    return (
      <section class="fn-quick fn-quick--result" id={QUICK_AREA_ID}>
        <p class="fn-result" role="status" title={quick.fileName}>
          <Icon name="check" size={14} stroke={2.2} />
          <span class="fn-result-text">
            {TEXT_SAVED_AS}
            {quick.fileLabel}
          </span>
        </p>
        <div class="fn-result-actions">
          <button type="button" class="fn-action" onClick={() => void model.openFile()}>
            <Icon name="file" size={13} />
            {TEXT_OPEN_FILE}
          </button>
          <button type="button" class="fn-action" onClick={() => void model.revealFile()}>
            <Icon name="folderOpen" size={13} />
            {TEXT_OPEN_FOLDER}
          </button>
        </div>
      </section>
    );
  }
  return (
    <section class="fn-quick" id={QUICK_AREA_ID}>
      <div class="fn-row">
        <label class="fn-label" for="fn-format">
          {TEXT_FORMAT_ROW}
        </label>
        <span class="fn-select-wrap">
          <select
            id="fn-format"
            class="fn-select"
            aria-label={TEXT_FORMAT_SELECT}
            value={quick.format}
            disabled={quick.disabled}
            onChange={(event) => model.chooseFormat(event.currentTarget.value as FormatKey)}
          >
            {FORMATS.map((format) => (
              <option key={format.key} value={format.key}>
                {format.label}
              </option>
            ))}
          </select>
          <Icon name="chevronDown" size={13} stroke={2} class="fn-select-chevron" />
        </span>
      </div>
      <div class="fn-row">
        <span class="fn-label" id="fn-folder-label">
          {TEXT_FOLDER_ROW}
        </span>
        <button
          type="button"
          class="fn-folder"
          title={quick.folder}
          aria-labelledby="fn-folder-label fn-folder-text"
          disabled={quick.disabled}
          onClick={() => void model.chooseFolder()}
        >
          <Icon name="folder" size={14} />
          <span class="fn-folder-text" id="fn-folder-text">
            {quick.folder}
          </span>
        </button>
      </div>
      {quick.error !== null && (
        <p class="fn-error" role="alert" title={quick.error}>
          {quick.error}
        </p>
      )}
    </section>
  );
}
