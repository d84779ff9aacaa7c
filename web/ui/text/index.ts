export { displayWidth, head, tail, ELLIPSIS } from './displayWidth';
export { shortenMiddle, shortenFileName, shortenFolder } from './shorten';
