import { createStore, type Store } from '../../state/store';

export type OverlayKey = 'login' | 'account' | 'templateEditor' | 'settings' | (string & {});

export interface OverlayValue {
  key: OverlayKey | null;
  data: unknown;
}

/** One overlay at a time: opening replaces whatever is open. */
export class OverlayController {
  readonly state: Store<OverlayValue> = createStore<OverlayValue>({ key: null, data: null });

  open = (key: OverlayKey, data: unknown = null): void => {
    this.state.set({ key, data });
  };

  close = (): void => {
    if (this.state.get().key !== null) this.state.set({ key: null, data: null });
  };
}
