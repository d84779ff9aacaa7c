export { Header, type HeaderProps, type HeaderWindow } from './Header';
export { EditMenuHost, type EditMenuHostProps } from './EditMenu';
export { headerVariantOf, type HeaderVariant } from './headerModel';
