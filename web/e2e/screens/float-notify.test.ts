// The float notification in Chromium over the simulated host, converting through the real reference
// service: every flow a user follows from a copied answer to a saved file, its window sizes, its
// place on the screen, and an accessibility check and a screenshot of each state.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { FakeAnswer, FakeRequest } from '../../test/support/fakeHost';
import { expectAccessible, useAppSessions } from './fixture';
import type { AppSession, SessionOptions } from './session';

const ANSWER = '# 第三季度销售复盘\n\n## 结论\n\n1. 华东区增长 **18%**\n2. 新品贡献过半\n\n| 区域 | 增长 |\n|---|---|\n| 华东 | 18% |\n';
const LONG_TITLE_ANSWER =
  '# 关于二零二五年度第三季度全国各地区销售业绩与渠道结构变化的详细分析与下一阶段展望报告\n\n- 一\n- 二\n';
const ENGLISH_ANSWER = '# Quarterly Sales Review\n\n- East region up **18%**\n- New products: half of the growth\n';
const DEEPSEEK_LINK = 'https://chat.deepseek.com/share/q3review';
const LONG_FOLDER = '/data/' + Array.from({ length: 24 }, (_, i) => `Quarterly-Reports-Archive-${i}`).join('/');

/** Work area 1920 × 1080: the collapsed window sits 16 px from the right and bottom edges. */
const BOTTOM = 1080 - 16;

const app = useAppSessions();

async function startFloat(options: SessionOptions = {}, localStorage?: Record<string, string>) {
  const session = await app.start(options);
  const float = await session.open('float-notify', { localStorage });
  // The screen has loaded once it follows its window's moves.
  await expect.poll(() => session.host.isListening('float-notify', 'window-moved')).toBe(true);
  await expect.poll(() => session.host.isListening('float-notify', 'clipboard-detected')).toBe(true);
  // Nothing was found at start-up, so the page has hidden its window; detections come after that.
  await expect.poll(() => session.calls('window.hide').length).toBe(1);
  return { session, float };
}

/** The host's clipboard watcher finds an answer; the card slides in and settles. */
/**
 * Answers one service path with a scripted refusal, as the service does when it cannot do the job;
 * every other request reaches the reference service.
 */
function refusePath(session: AppSession, path: string, message: string): void {
  session.host.serve(async (request: FakeRequest): Promise<FakeAnswer> => {
    if (request.path === path) return { status: 200, body: { success: false, data: null, message } };
    return session.forward(request);
  });
}

async function detectAnswer(session: AppSession, float: Page, content = ANSWER) {
  session.detect(content, 'markdown');
  await float.getByText('检测到 AI 回答，可转换为文档').waitFor();
  await settle(float);
}

/** Stops the page's clock, so timers run only when the test lets time pass. */
async function stopClock(page: Page) {
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);
}

async function settle(page: Page) {
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
}

const card = (float: Page) => float.locator('main.fn-card');
const convertButton = (float: Page) => float.locator('button.fn-convert');

/**
 * What does not fit: the card must fill the window exactly, nothing may scroll, and every element
 * must lie inside the card's border (texts cut with an ellipsis on purpose stay inside their box).
 */
async function layoutProblems(page: Page): Promise<string[]> {
  await settle(page);
  return page.evaluate(() => {
    const problems: string[] = [];
    const el = document.querySelector('main.fn-card');
    if (!el) return ['no card'];
    const box = el.getBoundingClientRect();
    if (Math.round(box.width) !== innerWidth || Math.round(box.height) !== innerHeight) {
      problems.push(`card ${box.width}×${box.height} in a ${innerWidth}×${innerHeight} window`);
    }
    const root = document.scrollingElement!;
    if (root.scrollHeight > innerHeight || root.scrollWidth > innerWidth) problems.push('the page scrolls');
    const inner = { left: box.left + 1, top: box.top + 1, right: box.right - 1, bottom: box.bottom - 1 };
    for (const child of el.querySelectorAll<HTMLElement | SVGElement>('*')) {
      const r = child.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      if (r.left < inner.left - 0.5 || r.top < inner.top - 0.5 || r.right > inner.right + 0.5 || r.bottom > inner.bottom + 0.5) {
        problems.push(`${child.tagName.toLowerCase()}.${child.getAttribute('class') ?? ''} at ${r.left},${r.top}–${r.right},${r.bottom}`);
      }
    }
    return problems;
  });
}

/** The pointer goes off the window (a browser page cannot be left by the pointer, so the leave is sent). */
async function leaveWindow(float: Page) {
  await float.mouse.move(-20, -20);
  await card(float).dispatchEvent('mouseleave');
}

const floatBottom = (session: AppSession) => {
  const sim = session.sim('float-notify');
  return sim.position.y + sim.size.height;
};

describe('float notification', () => {
  it('counts down from 5 and closes itself; nothing is drawn while hidden', async () => {
    const { session, float } = await startFloat({ signedIn: true });
    expect(await float.locator('#app').innerHTML()).toBe('');
    await stopClock(float);
    await detectAnswer(session, float);
    expect(await float.getByText('5s').isVisible()).toBe(true);
    expect(await layoutProblems(float)).toEqual([]);
    await session.shot('float-notify', 'float-countdown');

    await float.clock.runFor(3000);
    await float.getByText('2s').waitFor();
    await float.clock.runFor(2100);
    await expect.poll(() => session.sim('float-notify').visible).toBe(false);
    expect(await float.locator('#app').innerHTML()).toBe('');
    expect(session.sim('float-notify').size).toEqual({ width: 360, height: 76 });
  });

  it('pauses the countdown while the pointer is over it and resumes from the same second', async () => {
    const { session, float } = await startFloat({ signedIn: true });
    await stopClock(float);
    await detectAnswer(session, float);
    await float.clock.runFor(3000);
    await float.getByText('2s').waitFor();
    await float.getByText('检测到 AI 回答，可转换为文档').hover();
    await float.clock.runFor(10_000);
    expect(await float.getByText('2s').isVisible()).toBe(true);
    await session.shot('float-notify', 'float-hover');
    // Time runs again (axe-core needs its timers): the hover alone keeps the countdown at 2 s.
    await float.clock.resume();
    await expectAccessible(session, 'float-notify', 'countdown, hovered');
    expect(await float.getByText('2s').isVisible()).toBe(true);
    await leaveWindow(float);
    await float.getByText('1s').waitFor();
  });

  it('once engaged the countdown is gone for good', async () => {
    const { session, float } = await startFloat({ signedIn: true });
    await stopClock(float);
    await detectAnswer(session, float);
    await float.getByRole('button', { name: '展开快捷转换选项' }).click();
    await expect.poll(() => session.sim('float-notify').size).toEqual({ width: 420, height: 184 });
    expect(await float.getByText(/^\ds$/).count()).toBe(0);
    await float.clock.runFor(20_000);
    await float.clock.resume();
    expect(session.sim('float-notify').visible).toBe(true);
    expect(await float.getByRole('button', { name: '收起快捷转换选项' }).getAttribute('aria-expanded')).toBe('true');
    expect(await layoutProblems(float)).toEqual([]);
    await session.shot('float-notify', 'float-expanded');
    await expectAccessible(session, 'float-notify', 'expanded');
  });

  it('the quick options follow the setting until the user touches the notification', async () => {
    const { session, float } = await startFloat({ signedIn: true, stores: { 'settings.json': { showQuickOptions: true, quickFormat: 'excel' } } });
    await detectAnswer(session, float);
    await expect.poll(() => session.sim('float-notify').size).toEqual({ width: 420, height: 184 });
    expect(await float.getByRole('combobox', { name: '转换格式' }).inputValue()).toBe('excel');
    expect(await convertButton(float).textContent()).toBe('转为 Excel');

    // The settings panel switches the quick options off and on again.
    session.emit('quick-options-setting-changed', { enabled: false });
    await expect.poll(() => session.sim('float-notify').size).toEqual({ width: 360, height: 76 });
    expect(await float.getByRole('combobox', { name: '转换格式' }).count()).toBe(0);
    session.emit('quick-options-setting-changed', { enabled: true });
    await expect.poll(() => session.sim('float-notify').size).toEqual({ width: 420, height: 184 });

    // The user picks a format here: from now on the setting no longer moves the notification.
    await float.getByRole('combobox', { name: '转换格式' }).selectOption('md');
    expect(await convertButton(float).textContent()).toBe('转为 Markdown');
    await expect.poll(() => session.host.saved('settings.json')['quickFormat']).toBe('md');
    session.emit('quick-options-setting-changed', { enabled: false });
    await float.waitForTimeout(300);
    expect(session.sim('float-notify').size).toEqual({ width: 420, height: 184 });
  });

  it('converts through the service into a real file, grows to 420 × 136 with its bottom edge fixed, and closes 4 s later', async () => {
    const { session, float } = await startFloat({ signedIn: true });
    await detectAnswer(session, float);
    expect(floatBottom(session)).toBe(BOTTOM);
    await stopClock(float);
    await convertButton(float).click();
    await float.getByText('已保存：第三季度销售复盘.docx').waitFor();
    expect(await convertButton(float).textContent()).toBe('已保存');
    expect(await convertButton(float).isDisabled()).toBe(true);

    const saved = session.savedFile('第三季度销售复盘.docx');
    expect(saved.subarray(0, 2).toString('latin1')).toBe('PK');
    expect(saved.length).toBeGreaterThan(1000);
    const post = session.host.requestsTo('/v11/convert-to-word')[0]!;
    expect(post.json()).toEqual({ answer: ANSWER, channel: 'desktop' });

    await expect.poll(() => session.sim('float-notify').size).toEqual({ width: 420, height: 136 });
    await expect.poll(() => floatBottom(session)).toBe(BOTTOM);
    expect(session.sim('float-notify').position.x).toBe(1920 - 16 - 420);
    expect(await layoutProblems(float)).toEqual([]);
    await session.shot('float-notify', 'float-result');

    await leaveWindow(float);
    await float.clock.runFor(3900);
    expect(session.sim('float-notify').visible).toBe(true);
    await float.clock.runFor(200);
    await expect.poll(() => session.sim('float-notify').visible).toBe(false);
    expect(session.sim('float-notify').size).toEqual({ width: 360, height: 76 });
  });

  it('a long Chinese file name is cut in the middle and keeps its extension; the card still fits', async () => {
    const { session, float } = await startFloat({ signedIn: true });
    await detectAnswer(session, float, LONG_TITLE_ANSWER);
    await convertButton(float).click();
    const line = float.locator('p.fn-result');
    await line.waitFor();
    const text = (await line.textContent())!;
    const fileName = (await line.getAttribute('title'))!;
    expect(fileName).toMatch(/^关于二零二五年度第三季度.*\.docx$/);
    expect(fileName.length).toBeGreaterThan(30);
    expect(text).toMatch(/^已保存：关于二零二五年度第三…[^…]+\.docx$/);
    expect(text.length).toBeLessThan(('已保存：' + fileName).length);
    await expect.poll(() => session.sim('float-notify').size).toEqual({ width: 420, height: 136 });
    expect(await layoutProblems(float)).toEqual([]);
    await session.shot('float-notify', 'float-result-long-name');
    await expectAccessible(session, 'float-notify', 'result');
  });

  it.each([
    ['打开文件', 'open_path', ANSWER, '第三季度销售复盘.docx'],
    ['打开所在文件夹', 'reveal_path', ENGLISH_ANSWER, 'Quarterly Sales Review.docx'],
  ])('"%s" opens the saved file and closes the notification', async (name, cmd, answer, fileName) => {
    const { session, float } = await startFloat({ signedIn: true });
    await detectAnswer(session, float, answer);
    await convertButton(float).click();
    await float.getByText(`已保存：${fileName}`).waitFor();
    expect(await layoutProblems(float)).toEqual([]);
    await session.shot('float-notify', `float-result-${cmd}`);
    await float.getByRole('button', { name }).click();
    await expect.poll(() => session.sim('float-notify').visible).toBe(false);
    expect(session.calls(cmd).map((c) => c.args)).toEqual([{ path: `${session.downloadDir}/${fileName}` }]);
  });

  it('saves into the folder chosen in the notification and keeps it as the setting', async () => {
    const { session, float } = await startFloat({ signedIn: true });
    await detectAnswer(session, float);
    await float.getByRole('button', { name: '展开快捷转换选项' }).click();
    const picked = `${session.homeDir}/资料/导出`;
    session.folderPickerAnswer = picked;
    await float.getByRole('button', { name: `保存到 ${session.downloadDir}` }).click();
    await float.getByRole('button', { name: `保存到 ${picked}` }).waitFor();
    expect(session.calls('select_download_dir').map((c) => c.args)).toEqual([{ currentDir: null }]);
    await expect.poll(() => session.host.saved('settings.json')['downloadDir']).toBe(picked);
    await convertButton(float).click();
    await float.getByText('已保存：第三季度销售复盘.docx').waitFor();
    expect(session.savedFile('第三季度销售复盘.docx', picked).length).toBeGreaterThan(1000);
  });

  it('not signed in: the button opens the app instead of converting', async () => {
    const { session, float } = await startFloat();
    await detectAnswer(session, float);
    await convertButton(float).click();
    await expect.poll(() => session.sim('float-notify').visible).toBe(false);
    expect(session.calls('open_convert_panel').map((c) => c.args)).toEqual([{ autoParseLink: false }]);
    expect(session.sim('convert-panel').visible).toBe(true);
    expect(session.host.requestsTo('/v11/convert-to-word')).toHaveLength(0);
  });

  it('with the allowance used up it says so and the button opens the app', async () => {
    const { session, float } = await startFloat({ signedIn: true, serviceArgs: ['--daily-allowance', '0'] });
    await detectAnswer(session, float);
    await convertButton(float).click();
    const error = float.getByRole('alert');
    await error.waitFor();
    expect(await error.textContent()).toBe('可用次数不足，请打开应用处理');
    expect(await convertButton(float).textContent()).toBe('打开应用');
    await expect.poll(() => session.sim('float-notify').size).toEqual({ width: 420, height: 184 });
    expect(await layoutProblems(float)).toEqual([]);
    await session.shot('float-notify', 'float-quota');
    await expectAccessible(session, 'float-notify', 'quota used up');

    await convertButton(float).click();
    await expect.poll(() => session.sim('float-notify').visible).toBe(false);
    expect(session.calls('open_convert_panel').map((c) => c.args)).toEqual([{ autoParseLink: false }]);
  });

  it('a service error and a very long folder still fit the expanded card', async () => {
    const { session, float } = await startFloat({ signedIn: true, stores: { 'settings.json': { downloadDir: LONG_FOLDER, quickFormat: 'pdf' } } });
    refusePath(session, '/v11/convert-to-pdf', 'PDF 生成失败，请稍后重试');
    await detectAnswer(session, float);
    await convertButton(float).click();
    const error = float.getByRole('alert');
    await error.waitFor();
    expect(await error.textContent()).toBe('PDF 生成失败，请稍后重试');
    const folder = float.locator('button.fn-folder');
    expect(await folder.getAttribute('title')).toBe(LONG_FOLDER);
    expect(await layoutProblems(float)).toEqual([]);
    await session.shot('float-notify', 'float-error-long-folder');
    await expectAccessible(session, 'float-notify', 'error with a long folder');
  });

  it('a share link found at start-up is named by its platform; the refused parse shows the service\'s text', async () => {
    const session = await app.start({ signedIn: true });
    // The share page is out of reach from the tests, whatever network the machine has.
    refusePath(session, '/v11/extract-url', '无法访问该分享链接，请检查网络后重试');
    session.latestDetection = { content: `看看 ${DEEPSEEK_LINK}`, kind: 'link' };
    const float = await session.open('float-notify');
    await float.getByText('检测到 DeepSeek 分享链接，可解析转换').waitFor();
    await settle(float);
    await session.shot('float-notify', 'float-link');
    await expectAccessible(session, 'float-notify', 'link');

    await convertButton(float).click();
    const error = float.getByRole('alert');
    await error.waitFor();
    expect(await error.textContent()).toBe('无法访问该分享链接，请检查网络后重试');
    expect(session.host.requestsTo('/v11/extract-url').map((r) => r.json())).toEqual([{ url: DEEPSEEK_LINK }]);
    expect(session.calls('window.hide')).toHaveLength(0);
    expect(await float.getByText('检测到 DeepSeek 分享链接，可解析转换').isVisible()).toBe(true);
    expect(await layoutProblems(float)).toEqual([]);
    await session.shot('float-notify', 'float-link-error');
  });

  it('a share link copied now closes the notification at once', async () => {
    const { session, float } = await startFloat({ signedIn: true });
    await detectAnswer(session, float);
    session.detect(DEEPSEEK_LINK, 'link');
    await expect.poll(() => session.sim('float-notify').visible).toBe(false);
    expect(await float.locator('#app').innerHTML()).toBe('');
    expect(session.host.requestsTo('/v11/extract-url')).toHaveLength(0);
  });

  it('restores a stored position and keeps it when the window resizes', async () => {
    const { session, float } = await startFloat({ signedIn: true }, { 'float-notify-position': '{"x":200,"y":300}' });
    await expect.poll(() => session.sim('float-notify').position).toEqual({ x: 200, y: 300 });
    await detectAnswer(session, float);
    await float.getByRole('button', { name: '展开快捷转换选项' }).click();
    await expect.poll(() => session.sim('float-notify').size).toEqual({ width: 420, height: 184 });
    expect(session.sim('float-notify').position).toEqual({ x: 200, y: 300 });
    expect(session.calls('set_float_notify_expanded').every((c) => c.args.preservePosition === true)).toBe(true);
  });

  it.each(['null', '{"x":"10","y":5}', '{"x":1e999,"y":0}'])('ignores the stored position %s', async (stored) => {
    const { session, float } = await startFloat({ signedIn: true }, { 'float-notify-position': stored });
    await detectAnswer(session, float);
    expect(session.calls('restore_float_notify_position')).toHaveLength(0);
    expect(session.sim('float-notify').position).toEqual({ x: 1920 - 16 - 360, y: BOTTOM - 76 });
    expect(await float.evaluate(() => localStorage.getItem('float-notify-position'))).toBe(stored);
  });

  it('moves with a drag from its row, never from a control or a double press, and remembers where it went', async () => {
    const { session, float } = await startFloat({ signedIn: true });
    await detectAnswer(session, float);
    const drags = () => session.calls('window.start_dragging').length;

    const message = float.getByText('检测到 AI 回答，可转换为文档');
    // Presses that start on a control and end elsewhere (so nothing is clicked), and a double press.
    for (const control of [convertButton(float), float.getByRole('button', { name: '关闭' }), float.getByRole('button', { name: '展开快捷转换选项' })]) {
      await control.hover();
      await float.mouse.down();
      await message.hover();
      await float.mouse.up();
    }
    await message.hover();
    await float.mouse.down({ clickCount: 2 });
    await float.mouse.up({ clickCount: 2 });
    await float.waitForTimeout(200);
    expect(drags()).toBe(0);
    expect(session.sim('float-notify')).toMatchObject({ visible: true, size: { width: 360, height: 76 } });

    session.nextDrag = { dx: -600, dy: -400 };
    await message.hover();
    await float.mouse.down();
    await float.mouse.up();
    await expect.poll(drags).toBe(1);
    const dropped = { x: 1920 - 16 - 360 - 600, y: BOTTOM - 76 - 400 };
    await expect
      .poll(() => float.evaluate(() => localStorage.getItem('float-notify-position')))
      .toBe(JSON.stringify(dropped));
    await expect.poll(() => session.calls('restore_float_notify_position').map((c) => c.args)).toEqual([dropped]);

    // From now on the window stays where the user put it, also across a new detection.
    await float.getByRole('button', { name: '关闭' }).click();
    await expect.poll(() => session.sim('float-notify').visible).toBe(false);
    await detectAnswer(session, float, '# 另一个回答\n\n- 甲\n- 乙\n');
    expect(session.sim('float-notify').position).toEqual(dropped);
  });

  it('is usable with the keyboard, with a visible focus ring', async () => {
    const { session, float } = await startFloat({ signedIn: true });
    await detectAnswer(session, float);
    await float.keyboard.press('Tab');
    await float.keyboard.press('Tab');
    const arrow = float.getByRole('button', { name: '展开快捷转换选项' });
    expect(await arrow.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await arrow.evaluate((el) => getComputedStyle(el).boxShadow)).toContain('inset');
    await float.keyboard.press('Enter');
    const select = float.getByRole('combobox', { name: '转换格式' });
    await select.waitFor();
    await float.keyboard.press('Tab');
    await float.keyboard.press('Tab');
    expect(await select.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await select.evaluate((el) => getComputedStyle(el).outlineStyle)).toBe('solid');
    await select.selectOption('excel');
    await settle(float);
    await session.shot('float-notify', 'float-keyboard-focus');
    await float.keyboard.press('Shift+Tab');
    await float.keyboard.press('Shift+Tab');
    await float.keyboard.press('Shift+Tab');
    expect(await convertButton(float).evaluate((el) => el === document.activeElement)).toBe(true);
    await float.keyboard.press('Enter');
    await float.getByText('已保存：第三季度销售复盘.xlsx').waitFor();
    expect(session.savedFile('第三季度销售复盘.xlsx').subarray(0, 2).toString('latin1')).toBe('PK');
  });
});
