import './switch.css';

export interface SwitchProps {
  /** On or off. */
  checked: boolean;
  /** Called with the new value when the user flips the switch (click, Space, or a press on its label). */
  onChange: (checked: boolean) => void;
  /** A disabled switch keeps showing its value and ignores the user. */
  disabled?: boolean;
  /** Accessible name, when no element names the switch through `labelledBy`. */
  label?: string;
  /** Id of the element whose text names the switch (for example the title of a settings row). */
  labelledBy?: string;
  /** Id of the element that describes the switch (for example the row's description). */
  describedBy?: string;
  id?: string;
  class?: string;
}

/**
 * An on/off switch: a native checkbox with the switch role under a drawn track, so keyboard,
 * forms and an enclosing `<label>` work as they do for any checkbox. Put it inside a `<label>` to
 * make a whole row flip it, and name it with `labelledBy` so the name is the title alone.
 */
export function Switch({ checked, onChange, disabled, label, labelledBy, describedBy, id, class: className }: SwitchProps) {
  return (
    <span class={className ? `q-switch ${className}` : 'q-switch'} data-checked={checked ? 'true' : 'false'}>
      <input
        id={id}
        class="q-switch-input"
        type="checkbox"
        role="switch"
        checked={checked}
        disabled={disabled}
        aria-label={labelledBy ? undefined : label}
        aria-labelledby={labelledBy}
        aria-describedby={describedBy}
        onChange={(event) => onChange(event.currentTarget.checked)}
      />
      <span class="q-switch-track" aria-hidden="true">
        <span class="q-switch-thumb" />
      </span>
    </span>
  );
}
