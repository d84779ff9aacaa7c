// The screen harness itself: both windows start over the fake host, detections reach them, window
// commands resize the page, and the service answers through the host's HTTP facility.
import { describe, expect, it } from 'vitest';
import { useAppSessions } from './fixture';

const ANSWER = '# 周报\n\n- 完成 **3** 项\n- 下周计划\n\n| 项 | 状态 |\n|---|---|\n| A | 完成 |\n';

describe('screen harness', () => {
  const app = useAppSessions();

  it('runs both windows on one host, with events between them and a real service behind it', async () => {
    const session = await app.start({ signedIn: true });
    const panel = await session.open('convert-panel');
    const float = await session.open('float-notify');
    // Both pages start: they push settings and check the stored sign-in against the service.
    await expect.poll(() => session.calls('set_app_settings').map((call) => call.window).sort()).toEqual([
      'convert-panel',
      'float-notify',
    ]);
    await expect.poll(() => session.host.requestsTo('/v11/get-user-info').length).toBeGreaterThan(0);
    const info = session.host.requestsTo('/v11/get-user-info')[0]!;
    expect(info.header('Authorization')).toContain(session.user!.access);

    // Both windows listen for detections.
    await expect.poll(() => session.host.isListening('float-notify', 'clipboard-detected')).toBe(true);
    await expect.poll(() => session.host.isListening('convert-panel', 'clipboard-detected')).toBe(true);
    session.detect(ANSWER, 'markdown');
    expect(session.sim('float-notify').visible).toBe(true);

    // A window command changes the page's own viewport, as the real window would, and a move is
    // told to the window that moved.
    await panel.evaluate(() =>
      (window as unknown as { __quorvPost: (t: string) => void }).__quorvPost(
        JSON.stringify({ id: 1e9, cmd: 'window.set_size', args: { width: 1000, height: 720 } }),
      ),
    );
    await expect.poll(() => panel.viewportSize()).toEqual({ width: 1000, height: 720 });
    expect(session.sim('convert-panel').size).toEqual({ width: 1000, height: 720 });
    expect(float.viewportSize()?.width).toBeLessThanOrEqual(420);
    expect(panel.url()).toContain('#/convert-panel');
  });
});
