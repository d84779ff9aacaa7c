export { afterNextPaint, loadAfterPaint } from './after-paint';
export { deferredModule, isDeferredModule, type DeferredModule } from './deferred-module';
export { useDeferredModule, type DeferredState } from './useDeferredModule';
