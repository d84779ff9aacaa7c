import { Icon } from '../icons';
import './select.css';

export interface SelectOption<V extends string> {
  value: V;
  label: string;
  disabled?: boolean;
}

export interface SelectProps<V extends string> {
  /** The chosen option's value. */
  value: V;
  /** The choices, in the order shown. */
  options: readonly SelectOption<V>[];
  /** Called with the value of the option the user picked. */
  onChange: (value: V) => void;
  disabled?: boolean;
  /** Accessible name, when no element names the select through `labelledBy` or a `<label for>`. */
  label?: string;
  labelledBy?: string;
  /** Tooltip. */
  title?: string;
  id?: string;
  /** "sm" is 29 px high (compact rows such as the float notification), "md" 34 px. Default "md". */
  size?: 'sm' | 'md';
  class?: string;
}

/**
 * A drop-down choice drawn in the product's style over the platform's own select, so its list
 * opens in a window of its own (never clipped by a small window) and keyboard use is the system's.
 */
export function Select<V extends string>({
  value,
  options,
  onChange,
  disabled,
  label,
  labelledBy,
  title,
  id,
  size = 'md',
  class: className,
}: SelectProps<V>) {
  return (
    <span class={`q-select q-select--${size}${className ? ` ${className}` : ''}`}>
      <select
        id={id}
        class="q-select-native"
        value={value}
        disabled={disabled}
        title={title}
        aria-label={labelledBy ? undefined : label}
        aria-labelledby={labelledBy}
        onChange={(event) => {
          const picked = options.find((option) => option.value === event.currentTarget.value);
          if (picked) onChange(picked.value);
        }}
      >
        {options.map((option) => (
          <option key={option.value} value={option.value} disabled={option.disabled}>
            {option.label}
          </option>
        ))}
      </select>
      <Icon name="chevronDown" size={14} class="q-select-chevron" />
    </span>
  );
}
