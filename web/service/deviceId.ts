import type { StoreFile } from '../host';
import { makeIdentifier } from './ids';

export const DEVICE_ID_WAIT_MS = 1500;

/**
 * The installation's device identifier, kept under "device_id" in "auth.json". The store may be
 * slow or broken; a request is never held back more than 1500 ms for it: past that the window's
 * own candidate is used while the store work carries on in the background.
 */
export class DeviceIdSource {
  private candidate: string | null = null;
  /** The store work in flight; calls that meet it share it, so events keep the order they were made in. */
  private inFlight: Promise<string> | null = null;

  constructor(private readonly authStore: StoreFile) {}

  get(): Promise<string> {
    const candidate = (this.candidate ??= makeIdentifier('desktop_'));
    const stored = (this.inFlight ??= this.readOrStore(candidate).finally(() => {
      this.inFlight = null;
    }));
    return new Promise<string>((resolve) => {
      const timer = setTimeout(() => resolve(candidate), DEVICE_ID_WAIT_MS);
      stored.then(
        (id) => {
          clearTimeout(timer);
          resolve(id);
        },
        () => {
          clearTimeout(timer);
          resolve(candidate);
        },
      );
    });
  }

  private async readOrStore(candidate: string): Promise<string> {
    await this.authStore.load();
    const stored = await this.authStore.get('device_id');
    if (typeof stored === 'string' && stored.trim() !== '') return stored;
    await this.authStore.set('device_id', candidate);
    await this.authStore.save();
    return candidate;
  }
}
