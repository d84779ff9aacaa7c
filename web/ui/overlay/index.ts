export { OverlayHost, useOverlay, type OverlayDefinition, type OverlayProps, type OverlayApi, type DeferredOverlay } from './OverlayHost';
export { OverlayController, type OverlayKey, type OverlayValue } from './controller';
export { shouldCloseOnKey } from './keys';
