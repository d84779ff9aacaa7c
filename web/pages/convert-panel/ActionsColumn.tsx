import { TEXT_ANSWER_TOO_LONG } from '../../service/convert';
import { Icon } from '../../ui/icons';
import { shortenFileName } from '../../ui/text';
import { ConversionProgress } from './ConversionProgress';
import type { ConvertPanelModel } from './ConvertPanelModel';
import { TEXT_QUOTA_USED_UP } from './panelState';
import type { FormatButton, PanelView } from './panelView';

interface Props {
  view: PanelView;
  model: ConvertPanelModel;
  copyPreview: () => void;
}

/** Columns the result card gives a file name before cutting its middle. */
const FILE_NAME_BUDGET = 24;

function FormatButtonView({ button, primary, onPress }: { button: FormatButton; primary: boolean; onPress: () => void }) {
  let body;
  if (button.phase === 'loading') {
    body = (
      <>
        <Icon name="spinner" size={15} class="spin" />
        转换中
      </>
    );
  } else if (button.phase === 'done') {
    body = (
      <>
        <Icon name="check" size={15} />
        完成
      </>
    );
  } else {
    body = (
      <>
        <Icon name={button.icon} size={15} />
        {button.label}
      </>
    );
  }
  return (
    <button
      type="button"
      class={`format-button${primary ? ' format-button--primary' : ''} format-button--${button.phase}`}
      data-format={button.key}
      disabled={button.disabled}
      aria-busy={button.phase === 'loading' ? 'true' : undefined}
      onClick={onPress}
    >
      {body}
    </button>
  );
}

function ResultCard({ view, model }: Pick<Props, 'view' | 'model'>) {
  const result = view.convert.result;
  if (!result) return null;
  return (
    <div class="result-card" role="status">
      <button type="button" class="result-card__close" aria-label="关闭结果" title="关闭结果" onClick={() => model.closeResult()}>
        <Icon name="close" size={13} />
      </button>
      <p class="result-card__title">
        <Icon name="check" size={15} />
        已保存
      </p>
      <p class="result-card__name" title={result.fileName}>
        {shortenFileName(result.fileName, FILE_NAME_BUDGET)}
      </p>
      {view.panel.openError !== null && (
        <p class="result-card__error" role="alert">
          {view.panel.openError}
        </p>
      )}
      <div class="result-card__actions">
        <button type="button" class="button button--secondary button--small" onClick={() => void model.openResultFile()}>
          <Icon name="file" size={14} />
          打开文件
        </button>
        <button type="button" class="button button--secondary button--small" onClick={() => void model.revealResultFile()}>
          <Icon name="folderOpen" size={14} />
          打开所在文件夹
        </button>
      </div>
    </div>
  );
}

/** The right column: template, folder, formats, the WeChat copy and what a conversion left. */
export function ActionsColumn({ view, model, copyPreview }: Props) {
  const { convert, panel } = view;
  const signedIn = view.auth.isLoggedIn;
  const [primary, ...others] = view.formatButtons;
  const retrying = convert.status === 'loading' && convert.downloadIssue !== null;
  return (
    <aside class="actions-column" aria-label="转换">
      {panel.update?.error && (
        <p class="action-error" role="alert">
          {panel.update.error}
        </p>
      )}

      <div class="action-group">
        <span class="action-label" id="template-label">
          模板
        </span>
        <button
          type="button"
          class="select-box"
          aria-labelledby="template-label template-name"
          aria-haspopup="dialog"
          disabled={!signedIn}
          onClick={() => model.openPicker()}
        >
          <Icon name="template" size={15} />
          <span class="select-box__text" id="template-name" title={view.templateName}>
            {view.templateName}
          </span>
          <Icon name="chevronDown" size={14} class="select-box__chevron" />
        </button>
      </div>

      <div class="action-group">
        <span class="action-label" id="folder-label">
          保存到
        </span>
        <button
          type="button"
          class="select-box"
          aria-labelledby="folder-label folder-name"
          title={view.folder.full}
          disabled={view.converting}
          onClick={() => void model.chooseFolder()}
        >
          <Icon name="folder" size={15} />
          <span class="select-box__text" id="folder-name">
            {view.folder.label}
          </span>
        </button>
      </div>

      <div class="action-group">
        <span class="action-label">导出格式</span>
        <FormatButtonView button={primary} primary onPress={() => model.pressFormat(primary.key)} />
        <div class="format-grid">
          {others.map((button) => (
            <FormatButtonView key={button.key} button={button} primary={false} onPress={() => model.pressFormat(button.key)} />
          ))}
        </div>
        <button
          type="button"
          class={`button button--secondary copy-button copy-button--${panel.copyState}`}
          title="复制到公众号"
          disabled={view.copyButton.disabled}
          onClick={copyPreview}
        >
          <Icon name={view.copyButton.copied ? 'check' : 'wechat'} size={15} />
          {view.copyButton.text}
        </button>
      </div>

      {view.tooLong && convert.status !== 'loading' && (
        <p class="action-error" role="status">
          {TEXT_ANSWER_TOO_LONG}
        </p>
      )}

      {convert.status === 'loading' && !retrying && (
        <ConversionProgress startedAt={convert.startedAt ?? Date.now()} onCancel={() => model.cancelConversion()} />
      )}

      {convert.error !== null && (
        <div role="alert">
          <button type="button" class="action-error action-error--button" title="点击关闭" onClick={() => model.dismissError()}>
            <Icon name="alert" size={14} />
            <span>{convert.error}</span>
          </button>
        </div>
      )}

      {panel.quotaUsedUp && (
        <div class="quota-notice" role="alert">
          <span>{TEXT_QUOTA_USED_UP}</span>
          <button type="button" class="link-button" onClick={() => { model.dismissError(); model.openAccount(); }}>
            查看账户
          </button>
        </div>
      )}

      {convert.downloadIssue !== null && (
        <div class="download-issue">
          <button type="button" class="button button--secondary button--small" disabled={retrying} onClick={() => model.retryDownload()}>
            <Icon name={retrying ? 'spinner' : 'refresh'} size={14} class={retrying ? 'spin' : undefined} />
            {retrying ? '正在重试' : '重试下载'}
          </button>
          <button type="button" class="button button--secondary button--small" onClick={() => model.openIssueInBrowser()}>
            <Icon name="external" size={14} />
            浏览器打开
          </button>
        </div>
      )}

      <ResultCard view={view} model={model} />

      {view.signInPrompt && (
        <div class="sign-in-prompt">
          <p>登录后即可开始转换</p>
          <button type="button" class="button button--primary" onClick={() => model.openLogin()}>
            登录账号
          </button>
        </div>
      )}
    </aside>
  );
}
