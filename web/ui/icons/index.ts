export { Icon, type IconProps } from './Icon';
export { ICON_PATHS, type IconName } from './paths';
