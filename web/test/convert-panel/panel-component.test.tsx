import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { PageServicesContext } from '../../index/pageServices';
import { ConvertPanel } from '../../pages/convert-panel/ConvertPanel';
import { OverlayController, OverlayHost } from '../../ui/overlay';
import { jsonAnswer } from '../support/fakeHost';
import { panelFixture, flush } from './support';

const ANSWER = '# 周报\n\n- 本周完成\n- 下周计划';

async function renderPanel(options: Parameters<typeof panelFixture>[0] = {}, prepare?: (panel: ReturnType<typeof panelFixture>) => void) {
  const panel = panelFixture(options);
  prepare?.(panel);
  const controller = new OverlayController();
  const { services } = panel;
  render(
    <PageServicesContext.Provider value={services}>
      <OverlayHost overlays={{}} controller={controller}>
        <ConvertPanel />
      </OverlayHost>
    </PageServicesContext.Provider>,
  );
  await act(async () => {
    void services.settings.start();
    void services.detection.start();
    void services.auth.start();
    services.templates!.start(panel.notices);
    await flush(30);
  });
  return { ...panel, controller };
}

async function settle() {
  await act(async () => {
    await flush(30);
  });
}

afterEach(cleanup);

describe('ConvertPanel', () => {
  it('shows "加载中…" under the window bar while the stored sign-in is checked', async () => {
    let answer!: (value: unknown) => void;
    const panel = await renderPanel({}, (p) => {
      p.routes['/v11/get-user-info'] = () => new Promise((resolve) => (answer = resolve as typeof answer));
    });
    expect(screen.getByRole('status').textContent).toBe('加载中…');
    // The window's bar is there from the first frame; the panel's own buttons are not.
    expect(screen.getByRole('heading', { name: 'Quorvix' })).toBeTruthy();
    expect(screen.getByRole('button', { name: '关闭' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: '账户' })).toBeNull();
    answer(jsonAnswer({ success: true, data: { username: '小林' } }));
    await settle();
    expect(screen.getByRole('heading', { name: 'Quorvix' })).toBeTruthy();
    const account = screen.getByRole('button', { name: '账户' });
    expect(account.title).toBe('小林');
    expect(account.querySelector('[data-name]')?.getAttribute('data-name')).toBe('小林');
    expect(account.querySelector('[data-initial]')?.getAttribute('data-initial')).toBe('小');
    expect(panel.controller.state.get().key).toBeNull();
  });

  it('the guide\'s "手动粘贴" opens a focused editor; "完成编辑" shows the preview of the text', async () => {
    await renderPanel();
    expect(screen.getByText('复制回答')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '手动粘贴' }));
    await settle();
    const editor = screen.getByRole('textbox', { name: '手动粘贴内容' }) as HTMLTextAreaElement;
    expect(document.activeElement).toBe(editor);
    expect(editor.placeholder).toBe('在这里粘贴任意文本，可直接选择右侧格式转换');
    expect(screen.getByRole('button', { name: '公众号' }).hasAttribute('disabled')).toBe(true);

    fireEvent.input(editor, { target: { value: '**手写**' } });
    await settle();
    fireEvent.click(screen.getByRole('button', { name: '完成编辑' }));
    await settle();
    // The preview's code is a chunk of its own: the text is drawn once it has landed.
    await waitFor(() => expect(document.querySelector('.md-preview strong')?.textContent).toBe('手写'), { timeout: 10_000 });
    expect(screen.getByRole('button', { name: 'Word' }).hasAttribute('disabled')).toBe(false);
  });

  it('only the pressed format button reads "转换中"; all five are disabled meanwhile', async () => {
    let answer!: (value: unknown) => void;
    const panel = await renderPanel({}, (p) => {
      p.routes['/v11/convert-to-pdf'] = () => new Promise((resolve) => (answer = resolve as typeof answer));
    });
    await act(async () => {
      await panel.detect(ANSWER, 'markdown');
    });
    fireEvent.click(screen.getByRole('button', { name: 'PDF' }));
    await settle();
    const buttons = Array.from(document.querySelectorAll<HTMLButtonElement>('.format-button'));
    expect(buttons.map((b) => b.textContent)).toEqual(['Word', '转换中', '图片', 'Excel', 'MD']);
    expect(buttons.every((b) => b.disabled)).toBe(true);
    expect(screen.getByRole('button', { name: /保存到/ }).hasAttribute('disabled')).toBe(true);

    answer(jsonAnswer({ success: true, data: { url: 'https://files.test/out/a.pdf' } }));
    await settle();
    expect(buttons[1].textContent).toBe('完成');
    const card = screen.getByText('已保存').closest('.result-card') as HTMLElement;
    expect(within(card).getByText('a.pdf')).toBeTruthy();
    fireEvent.click(within(card).getByRole('button', { name: '关闭结果' }));
    await settle();
    expect(screen.queryByText('已保存')).toBeNull();
  });

  it('a 300-character file name is cut in the middle and kept whole in the tooltip', async () => {
    const longName = '超长的文件名'.repeat(50) + '.docx';
    const panel = await renderPanel({}, (p) => {
      p.routes['/v11/convert-to-word'] = () => jsonAnswer({ success: true, data: { url: `https://files.test/out/${encodeURIComponent(longName)}` } });
      p.routes[`/out/${encodeURIComponent(longName)}`] = () => ({ body: 'x' });
    });
    await act(async () => {
      await panel.detect(ANSWER, 'markdown');
    });
    fireEvent.click(screen.getByRole('button', { name: 'Word' }));
    await settle();
    const name = document.querySelector('.result-card__name') as HTMLElement;
    expect(name.title).toBe(longName);
    expect(name.textContent!.length).toBeLessThan(20);
    expect(name.textContent).toMatch(/^超长的文…的文件名\.docx$/);
  });

  it('the template picker: choose, manage mode with edit and delete, the confirmation', async () => {
    const panel = await renderPanel();
    const box = screen.getByRole('button', { name: '模板 默认模板' });
    fireEvent.click(box);
    await settle();
    const picker = screen.getByRole('dialog', { name: '选择模板' });
    expect(within(picker).getByText('官方模板')).toBeTruthy();
    fireEvent.click(within(picker).getByRole('button', { name: /周报模板/ }));
    await settle();
    expect(screen.queryByRole('dialog', { name: '选择模板' })).toBeNull();
    expect(screen.getByRole('button', { name: '模板 周报模板' })).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '模板 周报模板' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: '管理模板' }));
    await settle();
    expect(screen.getByText('管理模式：可编辑/删除')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '编辑周报模板' }));
    expect(panel.controller.state.get()).toEqual({ key: 'templateEditor', data: 11 });
    act(() => panel.controller.close());

    fireEvent.click(screen.getByRole('button', { name: '删除周报模板' }));
    await settle();
    const confirm = screen.getByRole('alertdialog', { name: '删除模板' });
    expect(confirm.textContent).toContain('确定删除「周报模板」吗？删除后不可恢复。');
    fireEvent.keyDown(document, { key: 'Escape' });
    await settle();
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(screen.getByRole('dialog', { name: '选择模板' })).toBeTruthy();

    panel.routes['/v11/get-word-templates'] = () => jsonAnswer({ success: true, data: { userTemplates: [], officialTemplates: [] } });
    fireEvent.click(screen.getByRole('button', { name: '删除周报模板' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: '确认删除' }));
    await settle();
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(screen.getByRole('button', { name: '管理模板' }).hasAttribute('disabled')).toBe(true);
    fireEvent.keyDown(document, { key: 'Escape' });
    await settle();
    expect(screen.queryByRole('dialog', { name: '选择模板' })).toBeNull();
    expect(screen.getByRole('button', { name: '模板 默认模板' })).toBeTruthy();
  });

  it('keyboard: Tab stays inside the picker, and inside the confirmation while it is up', async () => {
    await renderPanel();
    fireEvent.click(screen.getByRole('button', { name: '模板 默认模板' }));
    await settle();
    const picker = screen.getByRole('dialog', { name: '选择模板' });
    expect(picker.contains(document.activeElement)).toBe(true);
    const toggle = within(picker).getByRole('button', { name: '管理模板' });
    toggle.focus();
    fireEvent.keyDown(toggle, { key: 'Tab' });
    expect(document.activeElement).toBe(within(picker).getByRole('button', { name: '关闭' }));
    fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(toggle);

    fireEvent.click(toggle);
    await settle();
    fireEvent.click(within(picker).getByRole('button', { name: '删除周报模板' }));
    await settle();
    const confirm = screen.getByRole('alertdialog', { name: '删除模板' });
    expect(document.activeElement).toBe(within(confirm).getByRole('button', { name: '取消' }));
    fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(within(confirm).getByRole('button', { name: '确认删除' }));
  });

  it('signed out: the template box is disabled and "登录账号" opens the sign-in', async () => {
    const panel = await renderPanel({ signedIn: false });
    expect(screen.getByRole('button', { name: '模板 默认模板' }).hasAttribute('disabled')).toBe(true);
    expect(screen.getByText('登录后即可开始转换')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '登录账号' }));
    expect(panel.controller.state.get().key).toBe('login');
    fireEvent.click(screen.getByRole('button', { name: '账户' }));
    expect(panel.controller.state.get().key).toBe('login');
  });

  it('the update pill names the version and turns into "更新中" while installing', async () => {
    await renderPanel({ pendingUpdate: '1.2.0' });
    await settle();
    const pill = screen.getByRole('button', { name: '发现新版本 v1.2.0，点击更新' });
    expect(pill.textContent).toBe('新版本');
    fireEvent.click(pill);
    await settle();
    expect(pill.textContent).toBe('更新中');
    expect(pill.hasAttribute('disabled')).toBe(true);
  });

  it('"新内容" and "撤销" appear when they apply and do what they say', async () => {
    const panel = await renderPanel();
    await act(async () => {
      await panel.detect('# 周报\n\n- 本周完成', 'markdown');
    });
    fireEvent.click(screen.getByRole('button', { name: '编辑内容' }));
    const editor = screen.getByRole('textbox', { name: '手动粘贴内容' }) as HTMLTextAreaElement;
    fireEvent.input(editor, { target: { value: '我写的' } });
    await act(async () => {
      await panel.detect('# 新的\n\n- 一', 'markdown');
    });
    expect((screen.getByRole('textbox', { name: '手动粘贴内容' }) as HTMLTextAreaElement).value).toBe('我写的');
    fireEvent.click(screen.getByRole('button', { name: '清空' }));
    fireEvent.click(screen.getByRole('button', { name: '撤销' }));
    await settle();
    expect((screen.getByRole('textbox', { name: '手动粘贴内容' }) as HTMLTextAreaElement).value).toBe('我写的');
    fireEvent.click(screen.getByRole('button', { name: '新内容' }));
    await settle();
    expect(screen.queryByRole('textbox', { name: '手动粘贴内容' })).toBeNull();
    expect(screen.queryByRole('button', { name: '新内容' })).toBeNull();
    expect(screen.getByRole('region', { name: '预览' })).toBeTruthy();
  });
});
