import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Header, type HeaderWindow } from '../../ui/chrome';
import { headerVariantOf, startsWindowDrag } from '../../ui/chrome/headerModel';

function fakeWindow() {
  return {
    minimize: vi.fn(async () => undefined),
    toggleMaximize: vi.fn(async () => undefined),
    hide: vi.fn(async () => undefined),
    startDragging: vi.fn(async () => undefined),
    isMaximized: vi.fn(async () => false),
  } satisfies HeaderWindow;
}

afterEach(cleanup);

describe('header variant', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/120', 'windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15', 'mac'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'windows'],
  ] as const)('%s', (userAgent, variant) => {
    expect(headerVariantOf(userAgent)).toBe(variant);
  });
});

describe('window drag', () => {
  const bar = document.createElement('header');
  const title = bar.appendChild(document.createElement('h1'));
  const actions = bar.appendChild(document.createElement('div'));
  actions.setAttribute('data-no-drag', '');
  const inActions = actions.appendChild(document.createElement('span'));
  const button = bar.appendChild(document.createElement('button'));
  const buttonIcon = button.appendChild(document.createElement('span'));

  it.each([
    ['primary press on the title', { button: 0, detail: 1, target: title }, true],
    ['primary press on the bar', { button: 0, detail: 1, target: bar }, true],
    ['second press of a double click', { button: 0, detail: 2, target: title }, false],
    ['secondary button', { button: 2, detail: 1, target: title }, false],
    ['inside the action area', { button: 0, detail: 1, target: inActions }, false],
    ['on a button (its icon)', { button: 0, detail: 1, target: buttonIcon }, false],
  ])('%s', (_name, press, starts) => {
    expect(startsWindowDrag(press)).toBe(starts);
  });
});

describe('Header', () => {
  it('Windows variant: caption buttons on the right, close uses the page\'s action', () => {
    const win = fakeWindow();
    const onClose = vi.fn();
    const { container } = render(
      <Header title="Quorvix" window={win} onClose={onClose} variant="windows" actions={<button>设置</button>} />,
    );
    const names = Array.from(container.querySelectorAll('button')).map((b) => b.getAttribute('aria-label') ?? b.textContent);
    expect(names).toEqual(['设置', '最小化', '最大化', '关闭']);
    fireEvent.click(screen.getByRole('button', { name: '最小化' }));
    fireEvent.click(screen.getByRole('button', { name: '最大化' }));
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(win.minimize).toHaveBeenCalledTimes(1);
    expect(win.toggleMaximize).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(win.hide).not.toHaveBeenCalled();
  });

  it('macOS variant: round buttons first; without onClose the close button hides the window', () => {
    const win = fakeWindow();
    const { container } = render(<Header title="Quorvix" window={win} variant="mac" actions={<button>设置</button>} />);
    const names = Array.from(container.querySelectorAll('button')).map((b) => b.getAttribute('aria-label') ?? b.textContent);
    expect(names).toEqual(['关闭', '最小化', '最大化', '设置']);
    expect(container.querySelector('.traffic-light--close')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(win.hide).toHaveBeenCalledTimes(1);
  });

  it('drags from the bar, maximises on a double click of the title but not of a button', () => {
    const win = fakeWindow();
    render(<Header title="Quorvix" window={win} variant="windows" actions={<button>设置</button>} />);
    const title = screen.getByRole('heading', { name: 'Quorvix' });
    fireEvent.mouseDown(title, { button: 0, detail: 1 });
    expect(win.startDragging).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(title, { button: 0, detail: 2 });
    expect(win.startDragging).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(screen.getByRole('button', { name: '设置' }), { button: 0, detail: 1 });
    expect(win.startDragging).toHaveBeenCalledTimes(1);

    fireEvent.dblClick(screen.getByRole('button', { name: '最小化' }));
    fireEvent.dblClick(screen.getByRole('button', { name: '设置' }));
    expect(win.toggleMaximize).not.toHaveBeenCalled();
    fireEvent.dblClick(title);
    expect(win.toggleMaximize).toHaveBeenCalledTimes(1);
  });

  it('the default variant follows the user agent', () => {
    const spy = vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)');
    const { container } = render(<Header title="Quorvix" window={fakeWindow()} />);
    expect(container.querySelector('.window-header--mac')).not.toBeNull();
    spy.mockRestore();
  });
});
