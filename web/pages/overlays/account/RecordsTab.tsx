import { useStore } from '../../../state/useStore';
import { Notice } from '../../../ui/controls';
import { Icon } from '../../../ui/icons';
import { recordLineOf, redownloadNoticeOf, TEXT_LOADING, TEXT_NO_RECORDS, type AccountPanelModel } from './accountModel';

export function RecordsTab({ model }: { model: AccountPanelModel }) {
  const { records } = useStore(model.state);
  const notice = redownloadNoticeOf(useStore(model.redownload.state));

  if (records.status !== 'loaded') return <p class="ov-status" role="status">{TEXT_LOADING}</p>;
  if (records.list.length === 0) return <p class="ov-status">{TEXT_NO_RECORDS}</p>;

  return (
    <div class="acct-records">
      {notice && (
        <Notice
          tone={notice.tone}
          class="acct-notice"
          action={notice.tone === 'success' ? { label: '打开文件', onClick: () => void model.openDownloaded(notice.path) } : undefined}
        >
          {notice.text}
        </Notice>
      )}
      <ul class="acct-record-list">
        {records.list.map((record, index) => {
          const line = recordLineOf(record, index);
          const titleId = `acct-record-${index}`;
          return (
            <li key={line.key} class="acct-record">
              <span class={`acct-record-icon acct-record-icon--${line.icon}`} aria-hidden="true">
                <Icon name={line.icon} size={18} />
              </span>
              <span class="acct-record-text">
                <span class="acct-record-title" id={titleId} title={line.title}>
                  {line.title}
                </span>
                <span class="acct-record-meta">
                  {line.channel && <span>{line.channel}</span>}
                  {line.time && <span>{line.time}</span>}
                </span>
              </span>
              {line.canDownload && (
                <button
                  type="button"
                  class="ov-btn ov-btn--small"
                  aria-describedby={titleId}
                  onClick={() => void model.downloadAgain(record)}
                >
                  <Icon name="download" size={14} />
                  下载
                </button>
              )}
            </li>
          );
        })}
      </ul>
    </div>
  );
}
