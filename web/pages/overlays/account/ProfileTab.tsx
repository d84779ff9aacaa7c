import { useEffect, useRef, useState } from 'preact/hooks';
import { useStore } from '../../../state/useStore';
import { Notice } from '../../../ui/controls';
import { Icon } from '../../../ui/icons';
import {
  avatarAlt,
  avatarInitial,
  displayName,
  idText,
  registrationText,
  statisticsOf,
  TEXT_LOADING,
  TEXT_NO_ACCOUNT,
  USERNAME_MAX_LENGTH,
  type AccountPanelModel,
} from './accountModel';

const AVATAR_TYPES = 'image/jpeg,image/png,image/gif';

function Avatar({ src, alt, initial }: { src: string; alt: string; initial: string }) {
  // A picture that cannot be loaded shows the initial instead of a broken image.
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [src]);
  if (src === '' || failed) return <span class="account-avatar-initial">{initial}</span>;
  return <img class="account-avatar-img" src={src} alt={alt} onError={() => setFailed(true)} />;
}

export function ProfileTab({ model, close }: { model: AccountPanelModel; close: () => void }) {
  const { record, loading, notice, busy, editingName } = useStore(model.profile.state);
  const { nameDraft, started } = useStore(model.state);
  const picker = useRef<HTMLInputElement>(null);
  const nameField = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (editingName) nameField.current?.focus();
  }, [editingName]);

  if (loading || !started) return <p class="ov-status" role="status">{TEXT_LOADING}</p>;
  if (!record) return <p class="ov-status">{TEXT_NO_ACCOUNT}</p>;

  const statistics = statisticsOf(record);
  const picture = typeof record.avatar === 'string' ? record.avatar : '';
  return (
    <div class="account-profile">
      <div class="account-head">
        <button
          type="button"
          class="account-avatar"
          aria-label="修改头像"
          disabled={busy !== null}
          onClick={() => picker.current?.click()}
        >
          <Avatar src={picture} alt={avatarAlt(record)} initial={avatarInitial(record)} />
          <span class="account-avatar-badge" aria-hidden="true">
            {busy === 'avatar' ? '上传中' : '修改'}
          </span>
        </button>
        <input
          ref={picker}
          type="file"
          accept={AVATAR_TYPES}
          hidden
          tabIndex={-1}
          aria-hidden="true"
          onChange={(event) => {
            const input = event.currentTarget;
            const file = input.files?.[0] ?? null;
            input.value = ''; // the same picture can be picked again
            void model.changeAvatar(file);
          }}
        />
        <div class="account-identity">
          <div class="account-name-line">
            <span class="account-name">{displayName(record)}</span>
            <button
              type="button"
              class="ov-icon-btn"
              aria-label="修改用户名"
              title="修改用户名"
              disabled={busy !== null}
              onClick={() => model.openNameForm()}
            >
              <Icon name="edit" size={15} />
            </button>
          </div>
          <div class="account-id">{idText(record)}</div>
        </div>
      </div>

      {editingName && (
        <form
          class="account-name-form"
          onSubmit={(event) => {
            event.preventDefault();
            void model.submitName();
          }}
        >
          <label class="account-name-label" for="account-name-field">
            用户名
          </label>
          <input
            ref={nameField}
            id="account-name-field"
            class="account-name-input"
            aria-label="新用户名"
            maxLength={USERNAME_MAX_LENGTH}
            value={nameDraft}
            disabled={busy !== null}
            autoComplete="off"
            onInput={(event) => model.editName(event.currentTarget.value)}
          />
          <button type="submit" class="ov-btn ov-btn--primary ov-btn--small" disabled={busy !== null}>
            {busy === 'username' ? '保存中…' : '保存'}
          </button>
          <button type="button" class="ov-btn ov-btn--small" disabled={busy !== null} onClick={() => model.closeNameForm()}>
            取消
          </button>
        </form>
      )}

      {notice && (
        <Notice tone={notice.type} class="account-notice">
          {notice.text}
        </Notice>
      )}

      {statistics && (
        <section class="account-card account-stats" aria-labelledby="account-stats-title">
          <h3 class="account-card-title" id="account-stats-title">
            <Icon name="sparkle" size={15} />
            我的成就
          </h3>
          <p class="account-stat">
            累计转换 <strong class="account-stat-number">{statistics.convertedCount}</strong> 篇文档
          </p>
          <p class="account-stat">
            预计节约 <strong class="account-stat-number account-stat-number--gold">{statistics.savedHours}</strong> 小时
          </p>
        </section>
      )}

      <section class="account-card account-registered">
        <div class="account-registered-line">
          <span class="account-registered-label">注册时间</span>
          <span class="account-registered-date">{registrationText(record)}</span>
        </div>
        <p class="account-hint">加入Quorvix的时间</p>
      </section>

      <div class="account-footer">
        <button type="button" class="ov-btn ov-btn--danger" onClick={() => void model.signOut(close)}>
          <Icon name="logout" size={15} />
          退出登录
        </button>
      </div>
    </div>
  );
}
