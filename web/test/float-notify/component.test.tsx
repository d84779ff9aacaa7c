import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { createPageServices, PageServicesContext, startPageServices } from '../../index/pageServices';
import FloatNotify from '../../pages/float-notify/FloatNotify';
import { FakeHost, flush } from '../support/fakeHost';
import { ANSWER, FloatWindow } from './support';

async function renderFloat(settings: Record<string, unknown> = {}) {
  const fake = new FakeHost();
  new FloatWindow().install(fake);
  fake.seedStore('auth.json', { token: 'tok', device_id: 'desktop_d' });
  fake.seedStore('settings.json', settings);
  fake.serve((request) => ({ body: request.path === '/v11/get-user-info' ? { success: true, data: { id: 1 } } : '' }));
  const services = createPageServices(fake.window('float-notify'), 'float-notify');
  startPageServices(services);
  const view = render(
    <PageServicesContext.Provider value={services}>
      <FloatNotify />
    </PageServicesContext.Provider>,
  );
  await act(() => flush(40));
  const detect = async () => {
    fake.emitHostEvent('clipboard-detected', { content: ANSWER, kind: 'markdown' });
    await act(() => flush(20));
  };
  const drags = () => fake.callsOf('window.start_dragging').length;
  return { fake, view, detect, drags };
}

describe('float notification component', () => {
  afterEach(() => {
    cleanup();
    localStorage.clear();
  });

  it('draws nothing while hidden, then the card with its named controls', async () => {
    const { view, detect } = await renderFloat();
    expect(view.container.innerHTML).toBe('');
    await detect();
    expect(screen.getByText('检测到 AI 回答，可转换为文档')).toBeTruthy();
    expect(screen.getByText('5s')).toBeTruthy();
    expect(screen.getByRole('group', { name: '拖动调整检测提醒位置' }).getAttribute('title')).toBe('拖动调整检测提醒位置');
    expect(screen.getByRole('button', { name: '转为 Word' })).toBeTruthy();
    const arrow = screen.getByRole('button', { name: '展开快捷转换选项' });
    expect(arrow.getAttribute('aria-expanded')).toBe('false');
    expect(screen.getByRole('button', { name: '关闭' })).toBeTruthy();
  });

  it('the arrow opens the quick area: a format drop-down and the folder button, both named', async () => {
    const { fake, detect } = await renderFloat({ downloadDir: 'D:\\资料\\导出' });
    await detect();
    fireEvent.click(screen.getByRole('button', { name: '展开快捷转换选项' }));
    await act(() => flush());
    const arrow = screen.getByRole('button', { name: '收起快捷转换选项' });
    expect(arrow.getAttribute('aria-expanded')).toBe('true');
    expect(document.getElementById(arrow.getAttribute('aria-controls')!)).toBeTruthy();
    expect(screen.queryByText(/^\d+s$/)).toBeNull();

    const select = screen.getByRole('combobox', { name: '转换格式' }) as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(['Word', 'PDF', '图片', 'Excel', 'Markdown']);
    fireEvent.change(select, { target: { value: 'excel' } });
    await act(() => flush());
    expect(screen.getByRole('button', { name: '转为 Excel' })).toBeTruthy();
    expect(fake.saved('settings.json').quickFormat).toBe('excel');

    const folder = screen.getByRole('button', { name: '保存到 D:\\资料\\导出' });
    expect(folder.getAttribute('title')).toBe('D:\\资料\\导出');
  });

  it('a press on the row moves the window; a press on a control, a double press or another button does not', async () => {
    const { detect, drags } = await renderFloat({ showQuickOptions: true });
    await detect();
    const presses: [string, () => Element, MouseEventInit][] = [
      ['convert button', () => screen.getByRole('button', { name: '转为 Word' }), {}],
      ['its label text', () => screen.getByRole('button', { name: '转为 Word' }).firstChild as Element, {}],
      ['arrow icon', () => screen.getByRole('button', { name: '收起快捷转换选项' }).querySelector('svg')!, {}],
      ['close button', () => screen.getByRole('button', { name: '关闭' }), {}],
      ['drop-down', () => screen.getByRole('combobox', { name: '转换格式' }), {}],
      ['folder button', () => screen.getByRole('button', { name: /^保存到/ }), {}],
      ['double press on the message', () => screen.getByText('检测到 AI 回答，可转换为文档'), { detail: 2 }],
      ['right button on the message', () => screen.getByText('检测到 AI 回答，可转换为文档'), { button: 2 }],
    ];
    for (const [, target, init] of presses) {
      fireEvent.mouseDown(target(), { button: 0, detail: 1, ...init });
      await act(() => flush());
    }
    expect(drags()).toBe(0);

    fireEvent.mouseDown(screen.getByText('检测到 AI 回答，可转换为文档'), { button: 0, detail: 1 });
    await act(() => flush());
    expect(drags()).toBe(1);
  });

  it('the close button hides the notification and draws nothing again', async () => {
    const { fake, view, detect } = await renderFloat();
    await detect();
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    await act(() => flush(20));
    expect(view.container.innerHTML).toBe('');
    expect(fake.callsOf('window.hide')).toHaveLength(2); // once at start (nothing detected yet), once now
  });

  it('keeps the stored position of the web view under its key', async () => {
    localStorage.setItem('float-notify-position', '{"x":40,"y":50}');
    const { fake } = await renderFloat();
    expect(fake.callsOf('restore_float_notify_position').map((c) => c.args)).toEqual([{ x: 40, y: 50 }]);
    expect(JSON.parse(localStorage.getItem('float-notify-position')!)).toEqual({ x: 40, y: 50 });
  });
});
