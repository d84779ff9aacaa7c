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
  if (src === '' || failed) {
    return (
      <span class="acct-avatar-initial" aria-hidden="true">
        {initial}
      </span>
    );
  }
  return <img class="acct-avatar-img" src={src} alt={alt} onError={() => setFailed(true)} />;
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
    <div class="acct-profile">
      <div class="acct-head">
        {/* The picture and its label are drawn under a transparent button named "修改头像", so the
            button's name is not mixed with the user's initial or the upload state. */}
        <span class={busy !== null ? 'acct-avatar is-busy' : 'acct-avatar'}>
          <Avatar src={picture} alt={avatarAlt(record)} initial={avatarInitial(record)} />
          <span class="acct-avatar-badge" aria-hidden="true">
            {busy === 'avatar' ? '上传中' : '修改'}
          </span>
          <button
            type="button"
            class="acct-avatar-button"
            aria-label="修改头像"
            title="修改头像"
            disabled={busy !== null}
            onClick={() => picker.current?.click()}
          />
        </span>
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
        <div class="acct-identity">
          <div class="acct-name-line">
            <span class="acct-name">{displayName(record)}</span>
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
          <div class="acct-id">{idText(record)}</div>
        </div>
      </div>

      {editingName && (
        <form
          class="acct-name-form"
          onSubmit={(event) => {
            event.preventDefault();
            void model.submitName();
          }}
        >
          <label class="acct-name-label" for="acct-name-field">
            用户名
          </label>
          <input
            ref={nameField}
            id="acct-name-field"
            class="acct-name-input"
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
        <Notice tone={notice.type} class="acct-notice">
          {notice.text}
        </Notice>
      )}

      {statistics && (
        <section class="acct-card acct-stats" aria-labelledby="acct-stats-title">
          <h3 class="acct-card-title" id="acct-stats-title">
            <Icon name="sparkle" size={15} />
            我的成就
          </h3>
          <p class="acct-stat">
            累计转换 <strong class="acct-stat-number">{statistics.convertedCount}</strong> 篇文档
          </p>
          <p class="acct-stat">
            预计节约 <strong class="acct-stat-number acct-stat-number--gold">{statistics.savedHours}</strong> 小时
          </p>
        </section>
      )}

      <section class="acct-card acct-registered">
        <div class="acct-registered-line">
          <span class="acct-registered-label">注册时间</span>
          <span class="acct-registered-date">{registrationText(record)}</span>
        </div>
        <p class="acct-hint">加入Quorvix的时间</p>
      </section>

      <div class="acct-footer">
        <button type="button" class="ov-btn ov-btn--danger" onClick={() => void model.signOut(close)}>
          <Icon name="logout" size={15} />
          退出登录
        </button>
      </div>
    </div>
  );
}
