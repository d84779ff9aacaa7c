// The convert panel in the built page, one test per flow a user follows: the guide, manual text,
// share links and their views, templates, the folder, every format through the reference service,
// download issues, the result card, updates, the WeChat copy, shortcuts, the edit menu and the header.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { FakeAnswer, FakeRequest } from '../../test/support/fakeHost';
import { answerOfSize } from '../fixtures/long-answer';
import { expectAccessible, useAppSessions } from './fixture';
import type { AppSession } from './session';

const ANSWER = '# 周报\n\n- 完成 **3** 项\n- 下周计划\n\n| 项 | 状态 |\n|---|---|\n| A | 完成 |\n';
const LINK = 'https://chat.deepseek.com/a/chat/s/3f9c2e';
const CONVERSATION = {
  markdown: '# 对话全文',
  platform: 'deepseek',
  segments: [
    { type: 'user', content: '如何写一份周报？' },
    { type: 'cot', content: '先想清楚读者是谁。' },
    { type: 'assistant', content: '## 周报结构\n\n1. 本周完成\n2. 下周计划' },
  ],
};

type Override = (request: FakeRequest) => FakeAnswer | null | Promise<FakeAnswer | null>;

/**
 * The reference service does not parse share links; these tests stand in for the maker's service
 * on single paths and let every other request through to the reference service.
 */
function serveWith(session: AppSession, overrides: Record<string, Override>): void {
  session.host.serve(async (request) => (await overrides[request.path]?.(request)) ?? session.forward(request));
}

/** The file host answers 503 while `refuse()` says so; everything else reaches the reference service. */
function fileHostRefusing(session: AppSession, refuse: () => boolean) {
  return (request: FakeRequest): Promise<FakeAnswer> =>
    request.url.startsWith('http://127.0.0.1:43118/') && refuse()
      ? Promise.resolve({ status: 503, body: 'busy' })
      : session.forward(request);
}

const parsedConversation: Override = () => ({ body: { success: true, data: CONVERSATION } });

async function openPanel(session: AppSession): Promise<Page> {
  const panel = await session.open('convert-panel');
  await expect.poll(() => session.host.isListening('convert-panel', 'clipboard-detected')).toBe(true);
  await panel.getByRole('heading', { name: 'Quorvix' }).waitFor();
  return panel;
}

function formatButtons(panel: Page) {
  return panel.locator('.format-button');
}

async function createTemplate(session: AppSession, title: string): Promise<number> {
  const response = await fetch(`${session.service.origin}/v11/save-word-template`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${session.user!.access}` },
    body: JSON.stringify({ title }),
  });
  const body = (await response.json()) as { success: boolean; data: { id: number } };
  expect(body.success).toBe(true);
  return body.data.id;
}

/** The names the page asked for, of the files the host has written (in order). */
function savedNames(session: AppSession): string[] {
  return session.host.savedDownloads.map((download) => download.fileName);
}

describe('convert panel', () => {
  const app = useAppSessions();

  it('guide: the empty panel explains the three steps and lists the share platforms', async () => {
    const session = await app.start({ signedIn: true });
    const panel = await openPanel(session);
    await expect.poll(() => panel.getByText('复制回答', { exact: true }).isVisible()).toBe(true);
    expect(await panel.getByText('在任意 AI 应用或网页复制回答，也可以复制分享链接。').isVisible()).toBe(true);
    expect(await panel.locator('.guide-platforms__names').textContent()).toContain('DeepSeek、豆包、Kimi');
    expect(await panel.locator('.preview-label').textContent()).toBe('内容预览');
    expect(await formatButtons(panel).allTextContents()).toEqual(['Word', 'PDF', '图片', 'Excel', 'MD']);
    for (const button of await formatButtons(panel).all()) expect(await button.isDisabled()).toBe(true);
    // The card: rounded, bordered, header 44 px, actions column 210 px, preview the rest.
    const card = await panel.locator('.convert-panel').evaluate((element) => {
      const style = getComputedStyle(element);
      return { radius: style.borderRadius, border: style.borderTopWidth, shadow: style.boxShadow !== 'none' };
    });
    expect(card).toEqual({ radius: '14px', border: '1px', shadow: true });
    expect((await panel.locator('.window-header').boundingBox())!.height).toBe(44);
    expect((await panel.locator('.actions-column').boundingBox())!.width).toBe(210);
    expect((await panel.locator('.preview-column').boundingBox())!.width).toBeGreaterThan(600);
    await session.shot('convert-panel', 'panel-guide');
    await expectAccessible(session, 'convert-panel', 'guide');
  });

  it('sign-in check: "加载中…" under the window bar until the stored sign-in is known', async () => {
    const session = await app.start({ signedIn: true });
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    serveWith(session, {
      '/v11/get-user-info': async () => {
        await held;
        return null;
      },
    });
    const panel = await session.open('convert-panel');
    await panel.getByText('加载中…').waitFor();
    // The bar is there from the first frame: the window can be closed while the check runs.
    await panel.getByRole('heading', { name: 'Quorvix' }).waitFor();
    expect(await panel.locator('.verifying-body').innerText()).toBe('加载中…');
    expect(await panel.getByText('登录').count()).toBe(0);
    await panel.getByRole('button', { name: '关闭' }).click();
    await expect.poll(() => session.host.callsOf('hide_convert_panel').length).toBe(1);
    await session.shot('convert-panel', 'panel-verifying');
    await expectAccessible(session, 'convert-panel', 'verifying');
    release();
    await panel.locator('.panel-body').waitFor();
    expect(await panel.getByText('登录后即可开始转换').count()).toBe(0);
  });

  it('allowance used up: the conversion is reset and the panel says so, with a way to the account', async () => {
    const session = await app.start({ signedIn: true, serviceArgs: ['--daily-allowance', '0'] });
    const panel = await openPanel(session);
    session.detect(ANSWER, 'markdown');
    await panel.getByRole('button', { name: 'Word' }).click();
    await panel.getByText('可用次数不足').waitFor({ timeout: 20_000 });
    expect(await formatButtons(panel).allTextContents()).toEqual(['Word', 'PDF', '图片', 'Excel', 'MD']);
    expect(await formatButtons(panel).first().isDisabled()).toBe(false);
    await session.shot('convert-panel', 'panel-quota');
    await expectAccessible(session, 'convert-panel', 'quota');
    await panel.getByRole('button', { name: '查看账户' }).click();
    await panel.locator('[data-overlay="account"]').waitFor();
    expect(await panel.getByText('可用次数不足').count()).toBe(0);
  });

  it('manual paste: typed text previews, converts through the service and lands as a real file', async () => {
    const session = await app.start({ signedIn: true });
    const panel = await openPanel(session);
    await panel.getByRole('button', { name: '手动粘贴' }).click();
    const editor = panel.getByRole('textbox', { name: '手动粘贴内容' });
    await expect.poll(() => editor.evaluate((element) => element === document.activeElement)).toBe(true);
    expect(await panel.locator('.preview-label').textContent()).toBe('内容预览 · 手动编辑');
    await session.shot('convert-panel', 'panel-editor-empty');
    await expectAccessible(session, 'convert-panel', 'editor');
    await editor.fill('# 手写的周报\n\n- 第一条\n- 第二条');
    expect(await panel.getByRole('button', { name: '公众号' }).isDisabled()).toBe(true);
    await panel.getByRole('button', { name: 'Word' }).click();
    await expect.poll(() => panel.locator('.result-card').isVisible(), { timeout: 20_000 }).toBe(true);
    const [name] = savedNames(session);
    expect(name).toMatch(/\.docx$/);
    expect(session.savedFile(name!).subarray(0, 2).toString()).toBe('PK');
    const sent = session.host.requestsTo('/v11/convert-to-word')[0]!.json();
    expect(sent).toEqual({ answer: '# 手写的周报\n\n- 第一条\n- 第二条', channel: 'desktop' });
  });

  it('edit and finish: the detected answer becomes editable text and stays in use after finishing', async () => {
    const session = await app.start({ signedIn: true });
    const panel = await openPanel(session);
    session.detect(ANSWER, 'markdown');
    await panel.locator('.md-preview table').waitFor();
    await session.shot('convert-panel', 'panel-answer');
    await expectAccessible(session, 'convert-panel', 'answer');
    await panel.getByRole('button', { name: '编辑内容' }).click();
    const editor = panel.getByRole('textbox', { name: '手动粘贴内容' });
    expect(await editor.inputValue()).toBe(ANSWER);
    await editor.fill('## 改过的标题\n\n正文');
    await panel.getByRole('button', { name: '完成编辑' }).click();
    await panel.locator('.md-preview h2').waitFor();
    expect(await panel.locator('.md-preview h2').textContent()).toBe('改过的标题');
    expect(await panel.locator('.preview-label').textContent()).toBe('内容预览');
    await panel.getByRole('button', { name: 'MD' }).click();
    await expect.poll(() => savedNames(session).length, { timeout: 20_000 }).toBe(1);
    expect(session.host.requestsTo('/v11/convert-to-md')[0]!.json().answer).toBe('## 改过的标题\n\n正文');
  });

  it('clear in both modes: in the editor only the text goes; outside it the detection goes too', async () => {
    const session = await app.start({ signedIn: true });
    const panel = await openPanel(session);
    session.detect(ANSWER, 'markdown');
    await panel.locator('.md-preview table').waitFor();
    await panel.getByRole('button', { name: '编辑内容' }).click();
    await panel.getByRole('button', { name: '清空' }).click();
    const editor = panel.getByRole('textbox', { name: '手动粘贴内容' });
    expect(await editor.inputValue()).toBe('');
    expect(await editor.isVisible()).toBe(true);
    await panel.getByRole('button', { name: '完成编辑' }).click();
    await panel.locator('.md-preview table').waitFor();
    await panel.getByRole('button', { name: '清空' }).click();
    await panel.getByText('复制回答', { exact: true }).waitFor();
    expect(await panel.getByRole('button', { name: '清空' }).count()).toBe(0);
    // "撤销" brings the answer back.
    await panel.getByRole('button', { name: '撤销' }).click();
    await panel.locator('.md-preview table').waitFor();
    expect(await panel.getByRole('button', { name: '撤销' }).count()).toBe(0);
  });

  it('link parse on click and live: a start-up link waits, a live one parses at once; failures show the service text', async () => {
    const session = await app.start({ signedIn: true });
    session.latestDetection = { content: LINK, kind: 'link' };
    serveWith(session, { '/v11/extract-url': parsedConversation });
    const panel = await openPanel(session);
    await panel.getByText('检测到分享链接，请点击解析后预览内容').waitFor();
    expect(await panel.locator('.link-card__link').textContent()).toBe(LINK);
    expect(session.host.requestsTo('/v11/extract-url')).toHaveLength(0);
    await session.shot('convert-panel', 'panel-link-pending');
    await expectAccessible(session, 'convert-panel', 'link pending');
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    serveWith(session, {
      '/v11/extract-url': async (request) => {
        await held;
        return parsedConversation(request);
      },
    });
    await panel.getByRole('button', { name: '解析链接' }).click();
    await panel.getByText('正在解析链接内容…').waitFor();
    await session.shot('convert-panel', 'panel-link-parsing');
    await expectAccessible(session, 'convert-panel', 'link parsing');
    release();
    await panel.locator('.md-preview h2').waitFor();
    expect(await panel.locator('.preview-label').textContent()).toBe('内容预览 · 来自 deepseek');

    // A live link the reference service cannot read: its own text is shown.
    serveWith(session, {});
    const other = 'https://chat.deepseek.com/a/chat/s/other';
    session.detect(other, 'link');
    const error = panel.locator('.content-status--error');
    await error.waitFor({ timeout: 20_000 });
    const refusal = (await (
      await fetch(`${session.service.origin}/v11/extract-url`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${session.user!.access}` },
        body: JSON.stringify({ url: other }),
      })
    ).json()) as { success: boolean; message: string };
    expect(refusal.success).toBe(false);
    expect(await error.textContent()).toBe(refusal.message);
    expect(session.host.requestsTo('/v11/extract-url').length).toBeGreaterThanOrEqual(2);
    await session.shot('convert-panel', 'panel-link-failed');
    await expectAccessible(session, 'convert-panel', 'link failed');
  });

  it('the three views: each replaces the text, also text edited by hand', async () => {
    const session = await app.start({ signedIn: true });
    serveWith(session, { '/v11/extract-url': parsedConversation });
    const panel = await openPanel(session);
    session.detect(LINK, 'link');
    const modes = panel.getByRole('group', { name: '对话视图' });
    await modes.waitFor();
    expect(await modes.getByRole('button').allTextContents()).toEqual(['仅AI回答', '完整对话', '含思维链']);
    expect(await modes.getByRole('button', { name: '仅AI回答' }).getAttribute('aria-pressed')).toBe('true');
    expect(await panel.locator('.md-preview').textContent()).not.toContain('如何写一份周报');

    await modes.getByRole('button', { name: '含思维链' }).click();
    await expect.poll(() => panel.locator('.md-preview').textContent()).toContain('先想清楚读者是谁');
    await session.shot('convert-panel', 'panel-views-cot');
    await expectAccessible(session, 'convert-panel', 'views');

    await panel.getByRole('button', { name: '编辑内容' }).click();
    const editor = panel.getByRole('textbox', { name: '手动粘贴内容' });
    await editor.fill('我自己写的');
    await modes.getByRole('button', { name: '完整对话' }).click();
    await expect.poll(() => editor.inputValue()).toContain('### 我：');
    expect(await editor.inputValue()).toContain('### DeepSeek：');
    expect(await editor.inputValue()).not.toContain('我自己写的');
    expect(await editor.inputValue()).not.toContain('thinking');
  });

  it('templates: choose one, manage mode, delete with confirmation; the box falls back to the default', async () => {
    const session = await app.start({ signedIn: true });
    await createTemplate(session, '我的周报');
    await createTemplate(session, 'Monthly');
    const panel = await openPanel(session);
    const box = panel.getByRole('button', { name: '模板 默认模板' });
    await box.click();
    const picker = panel.getByRole('dialog', { name: '选择模板' });
    await picker.getByText('我的周报').waitFor();
    await picker.getByText('官方模板').waitFor();
    await session.shot('convert-panel', 'panel-picker');
    await expectAccessible(session, 'convert-panel', 'picker');
    await picker.getByRole('button', { name: /我的周报/ }).click();
    await panel.getByRole('button', { name: '模板 我的周报' }).click();
    await picker.getByRole('button', { name: '管理模板' }).click();
    await picker.getByText('管理模式：可编辑/删除').waitFor();
    await session.shot('convert-panel', 'panel-picker-manage');
    await expectAccessible(session, 'convert-panel', 'picker manage');
    await picker.getByRole('button', { name: '删除我的周报' }).click();
    const confirm = panel.getByRole('alertdialog', { name: '删除模板' });
    expect(await confirm.textContent()).toContain('确定删除「我的周报」吗？删除后不可恢复。');
    await session.shot('convert-panel', 'panel-delete-confirm');
    await expectAccessible(session, 'convert-panel', 'delete confirmation');
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    serveWith(session, {
      '/v11/delete-word-template': async () => {
        await held;
        return null;
      },
    });
    await confirm.getByRole('button', { name: '确认删除' }).click();
    const deleting = confirm.getByRole('button', { name: '删除中…' });
    await deleting.waitFor();
    expect(await deleting.isDisabled()).toBe(true);
    expect(await confirm.getByRole('button', { name: '取消' }).isDisabled()).toBe(true);
    await session.shot('convert-panel', 'panel-deleting');
    release();
    await confirm.waitFor({ state: 'detached' });
    await expect.poll(() => picker.getByText('我的周报').count()).toBe(0);
    expect(await picker.getByText('Monthly').count()).toBe(1);
    await panel.keyboard.press('Escape');
    await panel.getByRole('button', { name: '模板 默认模板' }).waitFor();

    // The chosen template travels with every format.
    await panel.getByRole('button', { name: '模板 默认模板' }).click();
    await picker.getByRole('button', { name: /Monthly/ }).click();
    session.detect(ANSWER, 'markdown');
    await panel.getByRole('button', { name: 'MD' }).click();
    await expect.poll(() => session.host.requestsTo('/v11/convert-to-md').length, { timeout: 20_000 }).toBe(1);
    expect(typeof session.host.requestsTo('/v11/convert-to-md')[0]!.json().templateId).toBe('number');
  });

  it('folder label: the home folder shows as "~", deeper folders are cut from the left; the picker stores its answer', async () => {
    const session = await app.start({ signedIn: true });
    const documents = `${session.homeDir}/Documents/Out`;
    session.host.seedStore('settings.json', { downloadDir: documents });
    const panel = await openPanel(session);
    const folder = panel.getByRole('button', { name: /^保存到/ });
    await expect.poll(() => folder.textContent()).toBe('~/Documents/Out');
    expect(await folder.getAttribute('title')).toBe(documents);

    const deep = `${session.homeDir}/${'很长的文件夹名称'.repeat(4)}/${'x'.repeat(480)}/最终`;
    session.folderPickerAnswer = deep;
    await folder.click();
    await expect.poll(() => folder.textContent()).toBe('…/最终');
    expect(session.calls('select_download_dir')[0]!.args).toEqual({ currentDir: documents });
    // The label follows the answer at once; the store is written after it.
    await expect.poll(() => session.host.saved('settings.json').downloadDir).toBe(deep);
    await session.shot('convert-panel', 'panel-long-folder');
    const box = (await folder.boundingBox())!;
    expect(box.width).toBeLessThanOrEqual(182);
  });

  it('each format converts through the reference service and saves a real file', async () => {
    const session = await app.start({ signedIn: true });
    const panel = await openPanel(session);
    session.detect(ANSWER, 'markdown');
    await panel.locator('.md-preview table').waitFor();
    const formats: [string, string, RegExp, (bytes: Buffer) => boolean][] = [
      ['Word', 'word', /\.docx$/, (b) => b.subarray(0, 2).toString() === 'PK'],
      ['PDF', 'pdf', /\.pdf$/, (b) => b.subarray(0, 4).toString() === '%PDF'],
      ['图片', 'image', /\.png$/, (b) => b.subarray(1, 4).toString() === 'PNG'],
      ['Excel', 'excel', /\.xlsx$/, (b) => b.subarray(0, 2).toString() === 'PK'],
      ['MD', 'md', /\.md$/, (b) => b.toString('utf8').includes('周报')],
    ];
    for (const [index, [label, key, extension, looksRight]] of formats.entries()) {
      // What this build of the reference service does with the format, asked directly.
      const probe = (await (
        await fetch(`${session.service.origin}/v11/convert-to-${key}`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${session.user!.access}` },
          body: JSON.stringify({ answer: ANSWER }),
        })
      ).json()) as { success: boolean; message: string | null };
      const saved = savedNames(session).length;
      const button = panel.locator('.format-button').nth(index);
      await button.click();
      if (!probe.success) {
        // Refused by the service: its own words in the error line, and no file.
        const error = panel.locator('.action-error--button');
        await error.waitFor({ timeout: 30_000 });
        expect(await error.textContent(), label).toBe(probe.message);
        expect(savedNames(session)).toHaveLength(saved);
        await error.click();
        await error.waitFor({ state: 'detached' });
        continue;
      }
      // A picture or PDF on a busy machine can take the service most of its own job limit (60 s).
      await expect.poll(() => savedNames(session).length, { timeout: 120_000 }).toBe(saved + 1);
      const name = savedNames(session)[saved]!;
      expect(name, label).toMatch(extension);
      expect(looksRight(session.savedFile(name)), label).toBe(true);
      await expect.poll(() => button.textContent()).toBe('完成');
      if (index === 0) {
        await session.shot('convert-panel', 'panel-converted');
        await expectAccessible(session, 'convert-panel', 'converted');
      }
      await expect.poll(() => button.textContent(), { timeout: 5_000 }).toBe(label);
    }
    // Word, Excel and Markdown always come back as files.
    expect(savedNames(session).length).toBeGreaterThanOrEqual(3);
  }, 600_000);

  it('only the pressed button reads "转换中" while all five wait', async () => {
    const session = await app.start({ signedIn: true });
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    serveWith(session, {
      '/v11/convert-to-excel': async () => {
        await held;
        return null;
      },
    });
    const panel = await openPanel(session);
    session.detect(ANSWER, 'markdown');
    await panel.getByRole('button', { name: 'Excel' }).click();
    await expect.poll(() => formatButtons(panel).allTextContents()).toEqual(['Word', 'PDF', '图片', '转换中', 'MD']);
    for (const button of await formatButtons(panel).all()) expect(await button.isDisabled()).toBe(true);
    expect(await panel.getByRole('button', { name: /^保存到/ }).isDisabled()).toBe(true);
    await session.shot('convert-panel', 'panel-converting');
    release();
    await expect.poll(() => savedNames(session).length, { timeout: 30_000 }).toBe(1);
  });

  it('download issue: "重试下载" fetches the file again, "浏览器打开" hands its address to the browser', async () => {
    const session = await app.start({ signedIn: true });
    let failures = 1;
    // The produced file's first download is refused by its host.
    session.host.serve(fileHostRefusing(session, () => failures-- > 0));
    const panel = await openPanel(session);
    session.detect(ANSWER, 'markdown');
    await panel.getByRole('button', { name: 'Word' }).click();
    await panel.getByText('文件已生成，但下载失败').waitFor({ timeout: 20_000 });
    await session.shot('convert-panel', 'panel-download-issue');
    await expectAccessible(session, 'convert-panel', 'download issue');
    await panel.getByRole('button', { name: '浏览器打开' }).click();
    await expect.poll(() => session.calls('shell.open').length).toBe(1);
    const opened = session.calls('shell.open')[0]!.args.path as string;
    expect(opened.startsWith('http://127.0.0.1:43118/')).toBe(true);
    await panel.getByRole('button', { name: '重试下载' }).click();
    await panel.locator('.result-card').waitFor();
    expect(savedNames(session)).toHaveLength(1);
    expect(await panel.getByText('文件已生成，但下载失败').count()).toBe(0);
  });

  it('result card: opens the file and its folder, closes by its button and by itself after a minute', async () => {
    const session = await app.start({ signedIn: true });
    const panel = await openPanel(session);
    await panel.clock.install();
    session.detect(ANSWER, 'markdown');
    await panel.getByRole('button', { name: 'Word' }).click();
    const card = panel.locator('.result-card');
    await card.waitFor({ timeout: 20_000 });
    const path = session.calls('open_path').length;
    await card.getByRole('button', { name: '打开文件' }).click();
    await card.getByRole('button', { name: '打开所在文件夹' }).click();
    await expect.poll(() => session.calls('reveal_path').length).toBe(1);
    expect(session.calls('open_path')).toHaveLength(path + 1);
    expect(session.calls('open_path')[0]!.args.path).toBe(session.calls('reveal_path')[0]!.args.path);
    await card.getByRole('button', { name: '关闭结果' }).click();
    await card.waitFor({ state: 'detached' });

    await panel.getByRole('button', { name: 'Word' }).click();
    await card.waitFor({ timeout: 20_000 });
    await panel.clock.runFor(59_000);
    expect(await card.isVisible()).toBe(true);
    await panel.clock.runFor(1_500);
    await card.waitFor({ state: 'detached' });
  });

  it('update pill: installs on press, says so while installing, and reports a failed download', async () => {
    const session = await app.start({ signedIn: true });
    session.pendingUpdate = '1.0.5';
    session.installUpdateError = 'Download request failed with status: 404';
    const panel = await openPanel(session);
    const pill = panel.getByRole('button', { name: '发现新版本 v1.0.5，点击更新' });
    await pill.waitFor();
    expect(await pill.textContent()).toBe('新版本');
    await session.shot('convert-panel', 'panel-update');
    await expectAccessible(session, 'convert-panel', 'update');
    await pill.click();
    await panel.getByText('更新下载失败，请稍后重试').waitFor();
    expect(await pill.isDisabled()).toBe(false);
    await expect
      .poll(() => session.host.usageEvents().filter((event) => event.event === 'desktop_update_install').map((e) => e.properties.version))
      .toEqual(['1.0.5']);

    session.installUpdateError = null;
    session.emit('update-available', '1.0.6');
    const newer = panel.getByRole('button', { name: '发现新版本 v1.0.6，点击更新' });
    await newer.click();
    await expect.poll(() => newer.textContent()).toBe('更新中');
    expect(await newer.isDisabled()).toBe(true);
    expect(await panel.getByText('更新下载失败，请稍后重试').count()).toBe(0);
    await session.shot('convert-panel', 'panel-updating');
  });

  it('WeChat copy: "已复制" for two seconds, "复制失败" when the clipboard refuses', async () => {
    const session = await app.start({ signedIn: true });
    const panel = await openPanel(session);
    await panel.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: session.appOrigin });
    session.detect(ANSWER, 'markdown');
    await panel.locator('.md-preview table').waitFor();
    const copy = panel.getByRole('button', { name: '公众号' });
    await copy.click();
    const copied = panel.getByRole('button', { name: '已复制' });
    await copied.waitFor();
    const html = await panel.evaluate(async () => {
      const [item] = await navigator.clipboard.read();
      return item ? await (await item.getType('text/html')).text() : '';
    });
    expect(html).toContain('<section style=');
    await session.shot('convert-panel', 'panel-copied');
    await copied.waitFor({ state: 'detached', timeout: 4_000 });
    await panel.getByRole('button', { name: '公众号' }).waitFor();

    await panel.evaluate(() => {
      navigator.clipboard.write = () => Promise.reject(new Error('denied'));
      document.execCommand = () => false;
    });
    await panel.getByRole('button', { name: '公众号' }).click();
    await panel.getByRole('button', { name: '复制失败' }).waitFor();
    await expectAccessible(session, 'convert-panel', 'copy failed');
    await panel.getByRole('button', { name: '公众号' }).waitFor({ timeout: 4_000 });
  });

  it('shortcut while signed out opens the sign-in and converts nothing', async () => {
    const session = await app.start();
    const panel = await openPanel(session);
    await panel.getByText('登录后即可开始转换').waitFor();
    await session.shot('convert-panel', 'panel-signed-out');
    await expectAccessible(session, 'convert-panel', 'signed out');
    session.detect(ANSWER, 'markdown');
    session.pressShortcut('word');
    await panel.locator('[data-overlay="login"]').waitFor();
    expect(session.host.requestsTo('/v11/convert-to-word')).toHaveLength(0);
  });

  it('shortcut while a link is unparsed: the parse runs and the conversion follows; a failed parse converts nothing', async () => {
    const session = await app.start({ signedIn: true });
    session.latestDetection = { content: LINK, kind: 'link' };
    serveWith(session, { '/v11/extract-url': parsedConversation });
    const panel = await openPanel(session);
    await panel.getByRole('button', { name: '解析链接' }).waitFor();
    session.pressShortcut('md');
    await expect.poll(() => savedNames(session).length, { timeout: 20_000 }).toBe(1);
    expect(session.host.requestsTo('/v11/convert-to-md')[0]!.json().answer).toBe('## 周报结构\n\n1. 本周完成\n2. 下周计划');

    // The reference service refuses the next link: the waiting shortcut is dropped.
    serveWith(session, {});
    session.latestDetection = { content: `${LINK}/2`, kind: 'link' };
    await panel.reload();
    await panel.getByRole('button', { name: '解析链接' }).waitFor();
    session.pressShortcut('word');
    await panel.locator('.content-status--error').waitFor();
    await new Promise((resolve) => setTimeout(resolve, 500));
    expect(session.host.requestsTo('/v11/convert-to-word')).toHaveLength(0);
  });

  it('edit menu: right click on a text field opens it inside the window; paste comes from the host', async () => {
    const session = await app.start({ signedIn: true });
    const panel = await openPanel(session);
    await panel.getByRole('button', { name: '手动粘贴' }).click();
    const editor = panel.getByRole('textbox', { name: '手动粘贴内容' });
    await editor.fill('第一行');
    // Near the bottom-right corner of the editor: the menu moves left and up to stay visible.
    const box = (await editor.boundingBox())!;
    await panel.mouse.click(box.x + box.width - 4, box.y + box.height - 4, { button: 'right' });
    const menu = panel.getByRole('menu');
    await menu.waitFor();
    const placed = (await menu.boundingBox())!;
    expect(placed.x + 132).toBeLessThanOrEqual(900);
    expect(placed.y + 152).toBeLessThanOrEqual(680);
    expect(await menu.getByRole('menuitem', { name: '复制' }).getAttribute('aria-disabled')).toBe('true');
    await session.shot('convert-panel', 'panel-edit-menu');
    await expectAccessible(session, 'convert-panel', 'edit menu');
    await panel.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });

    session.clipboardText = '，来自剪贴板';
    await editor.click({ button: 'right' });
    await menu.getByRole('menuitem', { name: '粘贴' }).click();
    await expect.poll(() => editor.inputValue()).toBe('第一行，来自剪贴板');
    await menu.waitFor({ state: 'detached' });

    // The page saw the change: "完成编辑" previews the pasted text.
    await panel.getByRole('button', { name: '完成编辑' }).click();
    await expect.poll(async () => (await panel.locator('.md-preview').textContent())?.trim()).toBe('第一行，来自剪贴板');

    // Select all, then a right click on plain text leaves the web view's own menu alone.
    await panel.getByRole('button', { name: '编辑内容' }).click();
    await editor.click({ button: 'right' });
    await menu.getByRole('menuitem', { name: '全选' }).click();
    expect(await editor.evaluate((e: HTMLTextAreaElement) => [e.selectionStart, e.selectionEnd])).toEqual([0, 9]);
    await panel.locator('.preview-label').click({ button: 'right' });
    expect(await menu.count()).toBe(0);
  });

  it('header: caption buttons, drag, double click to maximise; the macOS variant on a Mac', async () => {
    const session = await app.start({ signedIn: true });
    const panel = await openPanel(session);
    const title = panel.getByRole('heading', { name: 'Quorvix' });
    await title.click();
    await expect.poll(() => session.calls('window.start_dragging').length).toBe(1);
    await panel.getByRole('button', { name: '设置' }).click();
    expect(session.calls('window.start_dragging')).toHaveLength(1);
    await panel.keyboard.press('Escape');

    await panel.getByRole('button', { name: '最大化' }).dblclick();
    await expect.poll(() => session.calls('window.toggle_maximize').length).toBe(2);
    expect(session.sim('convert-panel').maximized).toBe(false);
    await title.dblclick();
    await expect.poll(() => session.sim('convert-panel').maximized).toBe(true);
    await panel.getByRole('button', { name: '最小化' }).click();
    await expect.poll(() => session.sim('convert-panel').minimized).toBe(true);
    await panel.getByRole('button', { name: '关闭' }).click();
    await expect.poll(() => session.calls('hide_convert_panel').length).toBe(1);
    expect(session.sim('convert-panel').visible).toBe(false);
    await session.shot('convert-panel', 'panel-header-windows');

    const mac = await app.start({ signedIn: true, userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15' });
    const macPanel = await openPanel(mac);
    const buttons = await macPanel.locator('.window-header button').evaluateAll((all) => all.map((b) => b.getAttribute('aria-label')));
    expect(buttons.slice(0, 3)).toEqual(['关闭', '最小化', '最大化']);
    await macPanel.locator('.traffic-lights').hover();
    await mac.shot('convert-panel', 'panel-header-mac');
    await expectAccessible(mac, 'convert-panel', 'mac header');
  });

  it('a 5 MB answer: the preview fills in and scrolls, the layout holds, the size limit is said before any conversion', { timeout: 180_000 }, async () => {
    const session = await app.start({ signedIn: true });
    const panel = await openPanel(session);
    const answer = answerOfSize(5 * 1024 * 1024);
    const started = Date.now();
    session.detect(answer, 'markdown');
    await panel.locator('.md-preview h2').first().waitFor({ timeout: 90_000 });
    console.log(`[convert panel] 5 MB answer: first heading shown after ${Date.now() - started} ms`);
    // The service takes at most 2 MB: the formats are off and the panel says so, nothing is sent.
    await panel.getByText('内容过长（最多 2 MB），请分段转换').waitFor({ timeout: 60_000 });
    expect(await panel.getByRole('button', { name: 'Word' }).isDisabled()).toBe(true);
    expect(session.host.requestsTo('/v11/convert-to-word')).toHaveLength(0);
    const layout = await panel.evaluate(() => {
      const scroller = document.querySelector('.preview-scroll')!;
      return {
        pageWidth: document.documentElement.scrollWidth,
        pageHeight: document.documentElement.scrollHeight,
        actions: document.querySelector('.actions-column')!.getBoundingClientRect().width,
        scrolls: scroller.scrollHeight > scroller.clientHeight,
      };
    });
    expect(layout).toEqual({ pageWidth: 900, pageHeight: 680, actions: 210, scrolls: true });
    await session.shot('convert-panel', 'panel-5mb');
  });

  it('long file names: one the disk refuses ends in the download issue; a long saved one is cut in the middle', async () => {
    const session = await app.start({ signedIn: true });
    const tooLong = `${'季度经营分析报告'.repeat(36)}终版.docx`;
    const long = `${'Quarterly-business-review-'.repeat(4)}final.docx`;
    let name = tooLong;
    serveWith(session, {
      '/v11/convert-to-word': () => ({ body: { success: true, data: { url: `http://127.0.0.1:43118/f/${encodeURIComponent(name)}` } } }),
      [`/f/${encodeURIComponent(tooLong)}`]: () => ({ body: new Uint8Array([80, 75, 3, 4]) }),
      [`/f/${encodeURIComponent(long)}`]: () => ({ body: new Uint8Array([80, 75, 3, 4]) }),
    });
    const panel = await openPanel(session);
    session.detect(ANSWER, 'markdown');
    await panel.getByRole('button', { name: 'Word' }).click();
    // The name (295 characters) is more than a file system takes: the host refuses to write it.
    await panel.getByText('文件已生成，但下载失败').waitFor({ timeout: 20_000 });
    expect(await panel.getByRole('button', { name: '重试下载' }).isVisible()).toBe(true);
    expect(await panel.evaluate(() => document.documentElement.scrollWidth)).toBe(900);

    name = long;
    await panel.locator('.action-error--button').click();
    await panel.getByRole('button', { name: 'Word' }).click();
    const shown = panel.locator('.result-card__name');
    await shown.waitFor({ timeout: 20_000 });
    expect(await shown.getAttribute('title')).toBe(long);
    expect(await shown.textContent()).toBe('Quarterly…iew-final.docx');
    expect((await shown.boundingBox())!.width).toBeLessThanOrEqual(182);
    await session.shot('convert-panel', 'panel-long-name');
    await expectAccessible(session, 'convert-panel', 'long name');
  });
});
