import { createStore, type Store } from '../state/store';
import type { ServiceClient } from './client';
import { asRecord, envelopeOf, nonEmptyString } from './envelope';

export const AUTH_CHANGED = 'auth-changed';

export interface UserInfo {
  id?: number | string;
  username?: string;
  phone?: string;
  avatar?: string;
}

export interface AuthValue {
  token: string;
  isLoggedIn: boolean;
  isChecking: boolean;
  userInfo: UserInfo | null;
}

const SIGNED_OUT: AuthValue = { token: '', isLoggedIn: false, isChecking: false, userInfo: null };

function signedIn(token: string): AuthValue {
  return { token, isLoggedIn: true, isChecking: false, userInfo: null };
}

export function userInfoOf(data: unknown): UserInfo | null {
  if (typeof data !== 'object' || data === null || Array.isArray(data)) return null;
  const record = data as Record<string, unknown>;
  const user: UserInfo = {};
  if (typeof record.id === 'number' || typeof record.id === 'string') user.id = record.id;
  if (typeof record.username === 'string') user.username = record.username;
  if (typeof record.phone === 'string') user.phone = record.phone;
  if (typeof record.avatar === 'string') user.avatar = record.avatar;
  return user;
}

/**
 * What the service said of a token: `valid`, or `invalid` (its own "not valid" verdict, a 401 that
 * could not be renewed), or `unknown` when no verdict came (no answer, a time limit, a server error).
 */
type Validation = { verdict: 'invalid' } | { verdict: 'unknown' } | { verdict: 'valid'; user: UserInfo | null };

/** How long the start-up check of the stored sign-in may wait for the service. */
export const SESSION_CHECK_LIMIT_MS = 15_000;
/** Waits between checks of a stored sign-in the service could not judge: doubling, then steady. */
export const SESSION_RECHECK_FIRST_MS = 5_000;
export const SESSION_RECHECK_MAX_MS = 60_000;

/**
 * The sign-in state of one window. Windows share "auth.json" through the host and reconcile their
 * states only through "auth-changed".
 */
export class AuthState {
  readonly state: Store<AuthValue> = createStore<AuthValue>({
    token: '',
    isLoggedIn: false,
    isChecking: true,
    userInfo: null,
  });
  private checking: Promise<void> | null = null;
  private unlisten: (() => void) | null = null;
  private recheckTimer: ReturnType<typeof setTimeout> | null = null;
  private recheckDelay = SESSION_RECHECK_FIRST_MS;
  private disposed = false;
  private stopFollowingRenewals: (() => void) | null;

  constructor(private readonly client: ServiceClient) {
    this.stopFollowingRenewals = client.onTokenRenewed(() => this.followRenewal());
  }

  /** Run once by the first consumer of the page: listen to other windows, check the stored token. */
  start(): Promise<void> {
    if (!this.unlisten) this.unlisten = this.client.host.listen(AUTH_CHANGED, (payload) => this.onAuthChanged(payload));
    this.stopFollowingRenewals ??= this.client.onTokenRenewed(() => this.followRenewal());
    return this.checkSession();
  }

  dispose(): void {
    this.disposed = true;
    this.stopRechecks();
    this.unlisten?.();
    this.unlisten = null;
    this.stopFollowingRenewals?.();
    this.stopFollowingRenewals = null;
  }

  /**
   * A call renewed this window's access token: later calls use the new one, instead of each
   * meeting a 401 and renewing again (which would rotate the refresh token every time). The other
   * window keeps its token and renews on its own 401, reading the pair stored here.
   */
  private followRenewal(): void {
    const current = this.state.get();
    if (!current.isLoggedIn) return;
    const newest = this.client.renewedToken(current.token);
    if (newest !== current.token) this.state.set({ ...current, token: newest });
  }

  /** True while the sign-in that `token` was taken from is this window's current one (renewals included). */
  isCurrentSession(token: string): boolean {
    const current = this.state.get();
    return current.isLoggedIn && token !== '' && this.client.renewedToken(token) === current.token;
  }

  /** The on-unauthorised action handed to every feature call. */
  readonly onUnauthorized = (): Promise<void> => this.clearAuth();

  get token(): string {
    return this.state.get().token;
  }

  checkSession(): Promise<void> {
    if (!this.state.get().isChecking) return Promise.resolve();
    this.checking ??= this.runCheck().finally(() => {
      this.checking = null;
    });
    return this.checking;
  }

  private async runCheck(): Promise<void> {
    const store = this.client.authStore;
    let token = '';
    try {
      await store.load();
      const stored = await store.get('token');
      token = typeof stored === 'string' ? stored : '';
    } catch {
      token = '';
    }
    if (token === '') {
      if (this.state.get().isChecking) this.state.set(SIGNED_OUT);
      return;
    }
    const validation = await this.validate(token);
    // Another window may have signed in or out meanwhile; its word is newer than this check.
    if (!this.state.get().isChecking) return;
    if (validation.verdict === 'valid') {
      // The check itself may have renewed an expired stored token.
      this.state.set({ ...signedIn(this.client.renewedToken(token)), userInfo: validation.user });
      return;
    }
    if (validation.verdict === 'unknown') {
      // The service could not be asked: the user stays signed in with the stored token (a later
      // call that the service refuses signs out as usual), and the check is tried again.
      this.state.set(signedIn(this.client.renewedToken(token)));
      this.scheduleRecheck(token);
      return;
    }
    await this.forgetStoredTokens();
    this.state.set(SIGNED_OUT);
  }

  private stopRechecks(): void {
    if (this.recheckTimer !== null) clearTimeout(this.recheckTimer);
    this.recheckTimer = null;
  }

  /** Asks the service again about a sign-in kept without its word, until it gives one. */
  private scheduleRecheck(token: string): void {
    this.stopRechecks();
    if (this.disposed) return;
    const delay = this.recheckDelay;
    this.recheckDelay = Math.min(delay * 2, SESSION_RECHECK_MAX_MS);
    this.recheckTimer = setTimeout(() => {
      this.recheckTimer = null;
      void this.recheck(token);
    }, delay);
  }

  private async recheck(token: string): Promise<void> {
    if (this.disposed || !this.isCurrentSession(token)) return;
    const validation = await this.validate(this.state.get().token);
    if (this.disposed || !this.isCurrentSession(token)) return;
    if (validation.verdict === 'valid') {
      this.recheckDelay = SESSION_RECHECK_FIRST_MS;
      if (this.state.get().userInfo === null || validation.user !== null) {
        this.state.set({ ...this.state.get(), userInfo: validation.user });
      }
      return;
    }
    if (validation.verdict === 'unknown') {
      this.scheduleRecheck(token);
      return;
    }
    // The service's own verdict: the sign-out has already run as the 401's on-unauthorised action;
    // a window that was not told yet follows here.
    if (this.state.get().isLoggedIn) await this.clearAuth();
  }

  /** Checks a sign-in kept without the service's word at once (the network is back). */
  recheckNow(): void {
    const current = this.state.get();
    if (this.recheckTimer === null || !current.isLoggedIn) return;
    this.stopRechecks();
    void this.recheck(current.token);
  }

  private async validate(token: string): Promise<Validation> {
    if (token === '') return { verdict: 'invalid' };
    let response;
    try {
      response = await this.client.fetch(
        '/v11/get-user-info',
        { method: 'GET', timeoutMs: SESSION_CHECK_LIMIT_MS },
        token,
        this.onUnauthorized,
      );
    } catch {
      return { verdict: 'unknown' };
    }
    if (response.status === 401) return { verdict: 'invalid' };
    if (!response.ok) return { verdict: 'unknown' };
    let data: unknown;
    try {
      data = envelopeOf(response).data;
    } catch {
      return { verdict: 'valid', user: null };
    }
    const user = data === null ? null : userInfoOf(data);
    const id = Number(user?.id);
    if (Number.isFinite(id) && id > 0) this.client.usage.userId = id;
    return { verdict: 'valid', user };
  }

  private async forgetStoredTokens(): Promise<void> {
    const store = this.client.authStore;
    try {
      await store.load();
      await store.delete('token');
      await store.delete('refresh_token');
      await store.save();
    } catch (error) {
      console.warn('[auth] removing the stored tokens failed:', error);
    }
  }

  /** Fetches the user for a fresh sign-in; only lands when that sign-in is still the current one. */
  private async fetchUser(token: string): Promise<void> {
    const validation = await this.validate(token);
    if (validation.verdict !== 'valid') return;
    if (this.isCurrentSession(token)) this.state.set({ ...this.state.get(), userInfo: validation.user });
  }

  private announce(token: string): void {
    this.client.host.emit(AUTH_CHANGED, { token }).catch(() => undefined);
  }

  /** Signs out in every window. */
  async clearAuth(): Promise<void> {
    this.stopRechecks();
    await this.forgetStoredTokens();
    this.client.usage.userId = 0;
    this.state.set(SIGNED_OUT);
    this.announce('');
  }

  /** Signs in in every window with the pair the service's login page handed over. */
  async handleLoginSuccess(accessToken: string, refreshToken: string): Promise<void> {
    const store = this.client.authStore;
    try {
      await store.load();
      await store.set('token', accessToken);
      await store.set('refresh_token', refreshToken);
      await store.save();
    } catch (error) {
      console.warn('[auth] storing the tokens failed:', error);
    }
    this.state.set(signedIn(accessToken));
    this.announce(accessToken);
    this.client.trackEvent('desktop_login');
    await this.fetchUser(accessToken);
  }

  /** Lays the given fields over the user; a field that is missing (undefined) keeps its value. */
  updateAuthUser(partial: Partial<UserInfo>): void {
    const current = this.state.get();
    if (!current.isLoggedIn) return;
    const given = Object.fromEntries(Object.entries(partial).filter(([, value]) => value !== undefined));
    this.state.set({ ...current, userInfo: { ...(current.userInfo ?? {}), ...given } });
  }

  private onAuthChanged(payload: unknown): void {
    let token: string;
    if (payload === null || payload === undefined) token = '';
    else if (typeof payload === 'object' && !Array.isArray(payload)) {
      const value = (payload as Record<string, unknown>).token;
      if (value === undefined || value === null) token = '';
      else if (typeof value === 'string') token = value;
      else return; // a token that is no text is not a sign-in or a sign-out: ignore it
    } else return;

    const current = this.state.get();
    if (token !== '') {
      if (current.isLoggedIn && current.token === token) return;
      this.state.set(signedIn(token));
      void this.fetchUser(token);
      return;
    }
    if (!current.isLoggedIn && current.token === '' && !current.isChecking) return;
    this.state.set(SIGNED_OUT);
  }

  /** A one-time token with which an embedded service page opens as the signed-in user. */
  async getLoginToken(token: string = this.token): Promise<string | null> {
    try {
      const response = await this.client.fetch(
        '/v11/get-login-token',
        { method: 'POST', json: { source: 'desktop' } },
        token,
        this.onUnauthorized,
      );
      if (!response.ok) return null;
      const envelope = envelopeOf(response);
      if (!envelope.success) return null;
      return nonEmptyString(asRecord(envelope.data).login_token);
    } catch {
      return null;
    }
  }
}
