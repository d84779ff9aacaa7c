import { useId } from 'preact/hooks';
import { acceleratorLabel } from '../../state/shortcuts';
import { recorderOutcome } from './recorderKeys';
import './shortcut-recorder.css';

export interface ShortcutRecorderProps {
  /** The bound accelerator text ("CmdOrCtrl+Alt+Digit1"), or the empty text for none. */
  accelerator: string;
  /** Accessible name of the key button (for example "Word 热键"). */
  label: string;
  /** Whether this recorder is listening; the owner holds it so only one recorder listens at a time. */
  recording: boolean;
  /** The button was pressed: the owner should start recording this one. */
  onStart: () => void;
  /** Recording ended without a change: Escape, or the button lost focus. */
  onCancel: () => void;
  /** Recording ended with a new binding: an accelerator, or the empty text to clear (Backspace, Delete). */
  onRecord: (accelerator: string) => void;
  /** A problem with the binding (for example "该组合已被其他应用占用"), shown beside the button. */
  error?: string | null;
  disabled?: boolean;
  /** macOS modifier names and symbols; by default told from the user agent. */
  mac?: boolean;
  /** What the button reads while recording. */
  recordingText?: string;
  /** What the button reads when nothing is bound. */
  emptyText?: string;
}

/**
 * A key button that records a global key combination. While it records, every key press on it is
 * taken (its default action suppressed, so Escape does not close the dialog around it and Enter
 * does not press it again): Escape stops, Backspace or Delete clear, a modifier alone keeps it
 * listening, and a modifier with a letter, digit or function key records the combination.
 * Losing focus stops recording without a change.
 */
export function ShortcutRecorder({
  accelerator,
  label,
  recording,
  onStart,
  onCancel,
  onRecord,
  error,
  disabled,
  mac,
  recordingText = '按下组合键…',
  emptyText = '未设置',
}: ShortcutRecorderProps) {
  const errorId = useId();
  const valueId = useId();
  const bound = accelerator === '' ? '' : acceleratorLabel(accelerator, mac);
  const text = recording ? recordingText : bound || emptyText;
  const states = ['q-recorder-field'];
  if (recording) states.push('is-recording');
  if (error) states.push('has-error');
  if (!recording && bound === '') states.push('is-empty');
  if (disabled) states.push('is-disabled');

  return (
    <span class="q-recorder">
      {error && (
        <span class="q-recorder-error" id={errorId}>
          {error}
        </span>
      )}
      {/* The combination is the button's value, not its name ("Word 热键"): it is drawn over the
          button and read out as its description. */}
      <span class={states.join(' ')}>
        <button
          type="button"
          class="q-recorder-key"
          aria-label={label}
          aria-pressed={recording}
          aria-invalid={error ? true : undefined}
          aria-describedby={error ? `${valueId} ${errorId}` : valueId}
          data-recording={recording ? 'true' : undefined}
          disabled={disabled}
          onClick={() => {
            if (!recording) onStart();
          }}
          onBlur={() => {
            if (recording) onCancel();
          }}
          onKeyDown={(event) => {
            if (!recording) return;
            event.preventDefault();
            const outcome = recorderOutcome(event, mac);
            if (outcome.kind === 'cancel') onCancel();
            else if (outcome.kind === 'clear') onRecord('');
            else if (outcome.kind === 'record') onRecord(outcome.accelerator);
          }}
          onKeyUp={(event) => {
            // Space presses a button on its release; while recording it is only a key.
            if (recording) event.preventDefault();
          }}
        />
        <span class="q-recorder-face" id={valueId} aria-hidden="true">
          {recording && <span class="q-recorder-dot" />}
          <span class="q-recorder-text">{text}</span>
        </span>
      </span>
    </span>
  );
}
