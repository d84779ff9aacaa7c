import { AuthState } from '../../service/auth';
import { ServiceClient } from '../../service/client';
import type { FakeHost } from './fakeHost';

export const ORIGIN = 'https://svc.test';
export const WINDOWS_UA = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120';

/** One window's page: its host, its service client and its sign-in state. */
export function openPage(fake: FakeHost, label = 'convert-panel', userAgent = WINDOWS_UA) {
  const host = fake.window(label);
  const client = new ServiceClient(host, { origin: ORIGIN, userAgent });
  const auth = new AuthState(client);
  return { host, client, auth };
}

/** A page already signed in with `token` (no request made). */
export function signedInPage(fake: FakeHost, token = 'tok-1', label = 'convert-panel') {
  const page = openPage(fake, label);
  page.auth.state.set({ token, isLoggedIn: true, isChecking: false, userInfo: null });
  return page;
}
