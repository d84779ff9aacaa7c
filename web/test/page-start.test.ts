import { describe, expect, it } from 'vitest';
import { createPageServices, startPageServices } from '../index/pageServices';
import { FakeHost, flush, jsonAnswer } from './support/fakeHost';

const ANSWER = '## 结论\n\n1. 第一点\n2. 第二点';

function start(route: 'convert-panel' | 'float-notify') {
  const fake = new FakeHost();
  fake.seedStore('auth.json', { token: 'tok', refresh_token: 'r', device_id: 'desktop_d' });
  fake.command('get_latest_clipboard', () => ({ content: ANSWER, kind: 'markdown' }));
  fake.serve((request) => {
    if (request.path === '/v11/get-user-info') return jsonAnswer({ success: true, data: { id: 9, username: 'u' } });
    if (request.path === '/v11/public/share-platforms') return jsonAnswer({ success: false });
    return jsonAnswer({ success: true, data: {} });
  });
  const services = createPageServices(fake.window(route), route);
  startPageServices(services);
  return { fake, services };
}

describe('page start', () => {
  it.each([
    ['convert-panel', true],
    ['float-notify', false],
  ] as const)('%s: settings pushed, shortcuts bound, detection taken, sign-in checked (panel extras: %s)', async (route, panel) => {
    const { fake, services } = start(route);
    await flush(30);
    expect(fake.callsOf('set_app_settings')).toHaveLength(1);
    expect(fake.callsOf('apply_convert_shortcuts')).toHaveLength(1);
    expect(services.detection.state.get()).toMatchObject({ kind: 'markdown', isReady: true, isLive: false });
    expect(services.auth.state.get()).toMatchObject({ isLoggedIn: true, userInfo: { id: 9 } });
    expect(fake.isListening(route, 'clipboard-detected')).toBe(true);
    expect(fake.isListening(route, 'auth-changed')).toBe(true);
    expect(fake.isListening(route, 'app-settings-changed')).toBe(true);

    expect(fake.callsOf('set_ai_share_hosts').length > 0).toBe(panel);
    expect(fake.requestsTo('/v11/get-word-templates').length > 0).toBe(panel);
    const events = fake.usageEvents().map((e) => e.event);
    expect(events).toEqual(panel ? ['desktop_install', 'desktop_active'] : []);

    // A live detection counts once: only the convert panel reports it.
    fake.emitHostEvent('clipboard-detected', { content: ANSWER, kind: 'markdown' });
    await flush();
    expect(fake.usageEvents().some((e) => e.event === 'desktop_clipboard_detected')).toBe(panel);
  });
});
