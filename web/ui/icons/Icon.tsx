import { ICON_PATHS, type IconName } from './paths';

export interface IconProps {
  name: IconName;
  /** Width and height in CSS pixels. */
  size?: number;
  class?: string;
  /** Stroke width on the 24-unit grid. */
  stroke?: number;
}

/**
 * One of the product's line icons. Decorative: hidden from assistive technology, so the control
 * that holds it carries the accessible name.
 */
export function Icon({ name, size = 16, class: className, stroke = 1.8 }: IconProps) {
  return (
    <svg
      class={className ? `icon icon-${name} ${className}` : `icon icon-${name}`}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width={stroke}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
      dangerouslySetInnerHTML={{ __html: ICON_PATHS[name] }}
    />
  );
}
