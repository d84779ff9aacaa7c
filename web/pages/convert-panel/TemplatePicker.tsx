import { useEffect, useRef } from 'preact/hooks';
import { Icon } from '../../ui/icons';
import { useOverlay } from '../../ui/overlay';
import type { ConvertPanelModel } from './ConvertPanelModel';
import { TEXT_DELETE_FAILED } from './panelState';
import type { PanelView } from './panelView';
import { deleteQuestion, pickerSections, type TemplateCard } from './templatePicker';
import './template-picker.css';

interface Props {
  view: PanelView;
  model: ConvertPanelModel;
}

function Tile({ card }: { card: TemplateCard }) {
  return (
    <span class="template-tile" aria-hidden="true">
      {card.tile === null ? <Icon name="template" size={20} /> : card.tile}
    </span>
  );
}

function ChoiceCard({ card, onChoose }: { card: TemplateCard; onChoose: () => void }) {
  return (
    <button
      type="button"
      class={`template-card${card.selected ? ' template-card--selected' : ''}`}
      aria-current={card.selected ? 'true' : undefined}
      title={card.name}
      onClick={onChoose}
    >
      <Tile card={card} />
      <span class="template-card__name">{card.name}</span>
      {card.selected && <Icon name="check" size={14} class="template-card__check" />}
    </button>
  );
}

function ManagedCard({ card, model }: { card: TemplateCard; model: ConvertPanelModel }) {
  const id = card.selection.type === 'user' ? card.selection.id : null;
  if (id === null) return null;
  return (
    <div class={`template-card template-card--managed${card.selected ? ' template-card--selected' : ''}`} title={card.name}>
      <Tile card={card} />
      <span class="template-card__name">{card.name}</span>
      <div class="template-card__tools">
        <button
          type="button"
          class="card-tool"
          title="编辑模板"
          aria-label={`编辑${card.name}`}
          onClick={() => model.openTemplateEditor(id)}
        >
          <Icon name="edit" size={14} />
        </button>
        <button
          type="button"
          class="card-tool card-tool--danger"
          title="删除模板"
          aria-label={`删除${card.name}`}
          onClick={() => model.askDelete(id, card.name)}
        >
          <Icon name="trash" size={14} />
        </button>
      </div>
    </div>
  );
}

function DeleteConfirm({ view, model }: Props) {
  const { confirm, deleting } = view.panel.picker;
  const cancelRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    cancelRef.current?.focus();
  }, []);
  if (confirm === null) return null;
  return (
    <div class="confirm-backdrop">
      <div class="confirm-card" role="alertdialog" aria-modal="true" aria-labelledby="delete-title" aria-describedby="delete-text">
        <h3 class="confirm-card__title" id="delete-title">
          删除模板
        </h3>
        <p class="confirm-card__text" id="delete-text">
          {deleteQuestion(confirm.title)}
        </p>
        <div class="confirm-card__buttons">
          <button ref={cancelRef} type="button" class="button button--secondary" disabled={deleting} onClick={() => model.cancelDelete()}>
            取消
          </button>
          <button type="button" class="button button--danger" disabled={deleting} onClick={() => void model.confirmDelete()}>
            {deleting ? '删除中…' : '确认删除'}
          </button>
        </div>
      </div>
    </div>
  );
}

const FOCUSABLE = 'button:not(:disabled), [href], input:not(:disabled), [tabindex]:not([tabindex="-1"])';

/** Keeps Tab and Shift+Tab inside the open dialog (the confirmation when it is up). */
function keepFocusInside(event: KeyboardEvent, dialog: HTMLElement | null): void {
  if (event.key !== 'Tab' || !dialog) return;
  const scope = dialog.querySelector<HTMLElement>('[role="alertdialog"]') ?? dialog;
  const stops = Array.from(scope.querySelectorAll<HTMLElement>(FOCUSABLE));
  if (stops.length === 0) return;
  const first = stops[0];
  const last = stops[stops.length - 1];
  const active = document.activeElement as HTMLElement | null;
  const outside = !active || !scope.contains(active);
  if (event.shiftKey && (active === first || outside)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (active === last || outside)) {
    event.preventDefault();
    first.focus();
  }
}

/** The template picker over the panel: choose a template, or manage the user's own ones. */
export function TemplatePicker({ view, model }: Props) {
  const overlay = useOverlay();
  const dialogRef = useRef<HTMLDivElement>(null);
  const { picker } = view.panel;
  const sections = pickerSections(view.templates, view.panel.template);
  const hasUserTemplates = sections.user.length > 0;
  const managing = picker.manage && hasUserTemplates;

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    dialogRef.current?.querySelector<HTMLElement>('.template-card--selected, .template-card')?.focus();
    return () => previous?.focus?.();
  }, []);

  useEffect(() => {
    // An overlay opened from the picker (the template editor) handles its own Escape.
    if (overlay.key !== null) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented || event.isComposing) return;
      event.preventDefault();
      if (picker.confirm !== null) model.cancelDelete();
      else model.closePicker();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [overlay.key, picker.confirm, model]);

  return (
    <div
      class="picker-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) model.closePicker();
      }}
    >
      <div
        ref={dialogRef}
        class="picker"
        role="dialog"
        aria-modal="true"
        aria-labelledby="picker-title"
        onKeyDown={(event) => keepFocusInside(event, dialogRef.current)}
      >
        <div class="picker__head">
          <h2 class="picker__title" id="picker-title">
            选择模板
          </h2>
          <button type="button" class="picker__close" aria-label="关闭" title="关闭" onClick={() => model.closePicker()}>
            <Icon name="close" size={15} />
          </button>
        </div>

        <div class="picker__body">
          <div class="template-grid">
            <ChoiceCard card={sections.defaultCard} onChoose={() => model.selectTemplate(sections.defaultCard.selection)} />
          </div>

          {sections.official.length > 0 && (
            <section class="picker-section" aria-labelledby="official-title">
              <h3 class="picker-section__title" id="official-title">
                官方模板
              </h3>
              <div class="template-grid">
                {sections.official.map((card) => (
                  <ChoiceCard key={card.key} card={card} onChoose={() => model.selectTemplate(card.selection)} />
                ))}
              </div>
            </section>
          )}

          {hasUserTemplates && (
            <section class="picker-section" aria-labelledby="user-title">
              <h3 class="picker-section__title" id="user-title">
                我的模板
                {managing && <span class="picker-section__hint">管理模式：可编辑/删除</span>}
              </h3>
              <div class="template-grid">
                {sections.user.map((card) =>
                  managing ? (
                    <ManagedCard key={card.key} card={card} model={model} />
                  ) : (
                    <ChoiceCard key={card.key} card={card} onChoose={() => model.selectTemplate(card.selection)} />
                  ),
                )}
              </div>
            </section>
          )}

          {view.templates.error !== null && <p class="picker__error">{view.templates.error}</p>}
          {picker.deleteFailed && (
            <p class="picker__error" role="alert">
              {TEXT_DELETE_FAILED}
            </p>
          )}
        </div>

        <div class="picker__foot">
          <button type="button" class="button button--secondary" onClick={() => model.openTemplateEditor(null)}>
            <Icon name="plus" size={14} />
            新建模板
          </button>
          <button type="button" class="button button--ghost" disabled={!hasUserTemplates} aria-pressed={managing} onClick={() => model.toggleManage()}>
            {managing ? '完成管理' : '管理模板'}
          </button>
        </div>

        {picker.confirm !== null && <DeleteConfirm view={view} model={model} />}
      </div>
    </div>
  );
}
