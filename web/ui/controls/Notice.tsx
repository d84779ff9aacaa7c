import type { ComponentChildren } from 'preact';
import { Icon } from '../icons';
import './notice.css';

export type NoticeTone = 'success' | 'error' | 'info';

export interface NoticeAction {
  label: string;
  onClick: () => void;
}

export interface NoticeProps {
  /** Colour and icon: success is green with a check, error red with an alert mark, info quiet. */
  tone: NoticeTone;
  /** The message. */
  children: ComponentChildren;
  /** One link-style button after the message (for example "打开文件"). */
  action?: NoticeAction;
  /** How assistive technology announces it; errors interrupt ("alert") unless told otherwise. */
  live?: 'polite' | 'assertive' | 'off';
  /** Without the leading icon, for a one-line notice in a tight place. */
  plain?: boolean;
  class?: string;
}

const ICONS = { success: 'check', error: 'alert', info: 'spinner' } as const;

/** A short message in a tinted box: the outcome of an action, a failure, or a wait. */
export function Notice({ tone, children, action, live, plain, class: className }: NoticeProps) {
  const mode = live ?? (tone === 'error' ? 'assertive' : 'polite');
  const role = mode === 'off' ? undefined : mode === 'assertive' ? 'alert' : 'status';
  return (
    <div class={`q-notice q-notice--${tone}${className ? ` ${className}` : ''}`} role={role}>
      {!plain && <Icon name={ICONS[tone]} size={15} class="q-notice-icon" />}
      <span class="q-notice-text">{children}</span>
      {action && (
        <button type="button" class="q-notice-action" onClick={action.onClick}>
          {action.label}
        </button>
      )}
    </div>
  );
}
