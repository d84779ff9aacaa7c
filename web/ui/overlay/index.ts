export { OverlayHost, useOverlay, type OverlayDefinition, type OverlayProps, type OverlayApi } from './OverlayHost';
export { OverlayController, type OverlayKey, type OverlayValue } from './controller';
export { shouldCloseOnKey } from './keys';
