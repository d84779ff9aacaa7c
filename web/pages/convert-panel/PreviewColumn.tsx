import type { Ref } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { MODE_LABELS } from '../../service/conversation';
import { Icon } from '../../ui/icons';
import { DeferredPreview } from '../../ui/preview/DeferredPreview';
import type { ConvertPanelModel } from './ConvertPanelModel';
import type { PanelView } from './panelView';

interface Props {
  view: PanelView;
  model: ConvertPanelModel;
  /** Holds the rendered preview, where the WeChat copy finds it. */
  previewHost: Ref<HTMLDivElement>;
  openLink: (href: string) => void;
}

const GUIDE_STEPS = [
  { number: '1', title: '复制回答', text: '在任意 AI 应用或网页复制回答，也可以复制分享链接。' },
  { number: '2', title: '弹出提醒', text: '检测到可转换内容后，桌面右下角会出现提醒。' },
  { number: '3', title: '一键转换', text: '回到本面板，选择模板和格式即可导出。' },
];

function Guide({ view, model }: Pick<Props, 'view' | 'model'>) {
  return (
    <div class="guide">
      <ol class="guide-steps">
        {GUIDE_STEPS.map((step) => (
          <li key={step.number} class="guide-step">
            <span class="guide-step__number" aria-hidden="true">
              {step.number}
            </span>
            <div class="guide-step__body">
              <strong class="guide-step__title">{step.title}</strong>
              <p class="guide-step__text">{step.text}</p>
            </div>
          </li>
        ))}
      </ol>
      <div class="guide-platforms">
        <span class="guide-platforms__title">支持分享链接</span>
        <p class="guide-platforms__names">{view.panel.platformNames.join('、')}</p>
      </div>
      <button type="button" class="button button--secondary guide-paste" onClick={() => model.startEditing()}>
        <Icon name="paste" size={15} />
        手动粘贴
      </button>
    </div>
  );
}

function ManualEditor({ view, model }: Pick<Props, 'view' | 'model'>) {
  const field = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    field.current?.focus();
  }, []);
  return (
    <textarea
      ref={field}
      class="manual-editor"
      aria-label="手动粘贴内容"
      placeholder="在这里粘贴任意文本，可直接选择右侧格式转换"
      spellcheck={false}
      value={view.panel.manualText}
      onInput={(event) => model.setManualText(event.currentTarget.value)}
    />
  );
}

function Content({ view, model, previewHost, openLink }: Props) {
  const { content } = view;
  switch (content.kind) {
    case 'linkPending':
      return (
        <div class="link-card">
          <Icon name="link" size={22} class="link-card__icon" />
          <p class="link-card__title">检测到分享链接，请点击解析后预览内容</p>
          <p class="link-card__link">{content.link}</p>
          <button type="button" class="button button--primary" onClick={() => model.requestParse()}>
            解析链接
          </button>
        </div>
      );
    case 'parsing':
      return (
        <p class="content-status" role="status">
          <Icon name="spinner" size={16} class="spin" />
          正在解析链接内容…
        </p>
      );
    case 'parseError':
      return (
        <p class="content-status content-status--error" role="alert">
          <Icon name="alert" size={16} />
          {content.text}
        </p>
      );
    case 'editor':
      return <ManualEditor view={view} model={model} />;
    case 'preview':
      return (
        <div class="preview-scroll" ref={previewHost} role="region" aria-label="预览" tabIndex={0}>
          <DeferredPreview text={view.workText} onOpenLink={openLink} />
        </div>
      );
    case 'guide':
      return <Guide view={view} model={model} />;
  }
}

/** The left column: what will be converted, with its view switch and editing tools. */
export function PreviewColumn(props: Props) {
  const { view, model } = props;
  return (
    <section class="preview-column" aria-label="内容预览">
      <div class="preview-toolbar">
        <h2 class="preview-label">
          {view.showLinkIcon && <Icon name="link" size={14} />}
          <span class="preview-label__text">{view.previewLabel}</span>
        </h2>
        <div class="preview-tools">
          {view.newContentWaiting && (
            <button
              type="button"
              class="tool-button tool-button--accent"
              title="用新复制的内容替换当前编辑的文字"
              onClick={() => model.takeNewContent()}
            >
              <Icon name="refresh" size={14} />
              新内容
            </button>
          )}
          {view.canUndoClear && (
            <button type="button" class="tool-button" title="恢复刚才清空的内容" onClick={() => model.undoClear()}>
              <Icon name="refresh" size={14} />
              撤销
            </button>
          )}
          {view.editTool === 'finish' && (
            <button type="button" class="tool-button" onClick={() => model.finishEditing()}>
              <Icon name="check" size={14} />
              完成编辑
            </button>
          )}
          {view.editTool === 'edit' && (
            <button type="button" class="tool-button" onClick={() => model.startEditing()}>
              <Icon name="edit" size={14} />
              编辑内容
            </button>
          )}
          {view.canClear && (
            <button type="button" class="tool-button" onClick={() => model.clear()}>
              <Icon name="trash" size={14} />
              清空
            </button>
          )}
        </div>
      </div>
      {view.showModeBar && (
        <div class="mode-bar" role="group" aria-label="对话视图">
          {view.modes.map((mode) => (
            <button
              key={mode}
              type="button"
              class={`mode-button${mode === view.effectiveMode ? ' mode-button--active' : ''}`}
              aria-pressed={mode === view.effectiveMode}
              onClick={() => model.chooseMode(mode)}
            >
              {MODE_LABELS[mode]}
            </button>
          ))}
        </div>
      )}
      <div class={`preview-content preview-content--${view.content.kind}`}>
        <Content {...props} />
      </div>
    </section>
  );
}
