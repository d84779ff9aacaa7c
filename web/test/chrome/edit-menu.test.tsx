import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditMenuHost } from '../../ui/chrome';
import { insertIntoField, isEditableField, menuItems, menuPosition } from '../../ui/chrome/editMenuModel';

// happy-dom has no execCommand; each test puts in the one it needs (a web view may refuse it too).
function stubExecCommand(impl: (command: string, ui?: boolean, value?: string) => boolean = () => false) {
  const exec = vi.fn(impl);
  Object.defineProperty(document, 'execCommand', { value: exec, configurable: true, writable: true });
  return exec;
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete (document as { execCommand?: unknown }).execCommand;
});

function field(html: string): HTMLElement {
  const wrapper = document.createElement('div');
  wrapper.innerHTML = html;
  return wrapper.firstElementChild as HTMLElement;
}

describe('edit menu rules', () => {
  it.each([
    ['<textarea></textarea>', true],
    ['<input>', true],
    ['<input type="search">', true],
    ['<input type="URL">', true],
    ['<input type="password">', true],
    ['<input type="number">', true],
    ['<input type="checkbox">', false],
    ['<input type="date">', false],
    ['<input readonly>', false],
    ['<textarea disabled></textarea>', false],
    ['<div contenteditable="true"></div>', false],
    ['<p>text</p>', false],
  ])('%s eligible: %s', (html, eligible) => {
    expect(isEditableField(field(html))).toBe(eligible);
  });

  it('opens at the pointer, shifted left and up near the bottom-right corner', () => {
    expect(menuPosition(100, 80, 900, 680)).toEqual({ x: 100, y: 80 });
    expect(menuPosition(880, 670, 900, 680)).toEqual({ x: 900 - 132, y: 680 - 152 });
  });

  it('cut and copy need a selection, select-all needs content, paste always works', () => {
    const enabled = (hasSelection: boolean, hasContent: boolean) =>
      menuItems({ hasSelection, hasContent }).map((item) => [item.label, item.enabled]);
    expect(enabled(false, false)).toEqual([
      ['剪切', false],
      ['复制', false],
      ['粘贴', true],
      ['全选', false],
    ]);
    expect(enabled(true, true).every(([, on]) => on)).toBe(true);
  });

  it('without the insert command the text replaces the selection, the caret follows and the page hears an input', () => {
    const area = document.body.appendChild(document.createElement('textarea'));
    area.value = 'hello world';
    area.setSelectionRange(6, 11);
    stubExecCommand(() => false);
    const inputs: string[] = [];
    area.addEventListener('input', () => inputs.push(area.value));
    insertIntoField(area, '世界');
    expect(area.value).toBe('hello 世界');
    expect([area.selectionStart, area.selectionEnd]).toEqual([8, 8]);
    expect(inputs).toEqual(['hello 世界']);
    area.remove();
  });

  it('a field without a caret gets the text at its end', () => {
    const input = document.body.appendChild(document.createElement('input'));
    input.value = 'ab';
    stubExecCommand(() => {
      throw new Error('not supported');
    });
    Object.defineProperty(input, 'selectionStart', { get: () => null });
    insertIntoField(input, 'cd');
    expect(input.value).toBe('abcd');
    input.remove();
  });

  it('the insert command goes first and is trusted when it works', () => {
    const area = document.body.appendChild(document.createElement('textarea'));
    const exec = stubExecCommand(() => true);
    insertIntoField(area, 'x');
    expect(exec).toHaveBeenCalledWith('insertText', false, 'x');
    expect(area.value).toBe('');
    area.remove();
  });
});

/** A page field bound to state, as the panel's editor is. */
function BoundField({ onValue }: { onValue: (value: string) => void }) {
  const [value, setValue] = useState('abc');
  return (
    <textarea
      aria-label="手动粘贴内容"
      value={value}
      onInput={(event) => {
        setValue(event.currentTarget.value);
        onValue(event.currentTarget.value);
      }}
    />
  );
}

function setup(readClipboardText: () => Promise<string | null>) {
  const onValue = vi.fn();
  render(
    <div>
      <EditMenuHost readClipboardText={readClipboardText} />
      <BoundField onValue={onValue} />
      <input type="checkbox" aria-label="勾选" />
      <input readOnly aria-label="只读" value="x" />
      <p>普通文字</p>
    </div>,
  );
  return { area: screen.getByLabelText('手动粘贴内容') as HTMLTextAreaElement, onValue };
}

describe('EditMenuHost', () => {
  it('opens on an eligible field only, replacing the web view\'s menu', () => {
    setup(async () => null);
    for (const target of [screen.getByLabelText('勾选'), screen.getByLabelText('只读'), screen.getByText('普通文字')]) {
      const notPrevented = fireEvent.contextMenu(target, { clientX: 10, clientY: 10 });
      expect(notPrevented).toBe(true);
      expect(screen.queryByRole('menu')).toBeNull();
    }
    const notPrevented = fireEvent.contextMenu(screen.getByLabelText('手动粘贴内容'), { clientX: 10, clientY: 20 });
    expect(notPrevented).toBe(false);
    const menu = screen.getByRole('menu');
    expect(menu.style.left).toBe('10px');
    expect(menu.style.top).toBe('20px');
    expect(screen.getAllByRole('menuitem').map((item) => [item.textContent, item.getAttribute('aria-disabled')])).toEqual([
      ['剪切', 'true'],
      ['复制', 'true'],
      ['粘贴', null],
      ['全选', null],
    ]);
  });

  it.each([
    ['a press outside', () => fireEvent.mouseDown(document.body)],
    ['a scroll anywhere', () => fireEvent.scroll(document.body)],
    ['the window losing focus', () => fireEvent.blur(window)],
    ['Escape', () => fireEvent.keyDown(document.body, { key: 'Escape' })],
  ])('closes on %s', (_name, act) => {
    const { area } = setup(async () => null);
    fireEvent.contextMenu(area);
    fireEvent.mouseDown(screen.getByRole('menu'));
    expect(fireEvent.contextMenu(screen.getByRole('menu'))).toBe(false);
    expect(screen.getByRole('menu')).toBeTruthy();
    act();
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('select-all selects the field; paste inserts the host\'s clipboard text and the page follows', async () => {
    stubExecCommand(() => false);
    const read = vi.fn(async () => '粘贴的');
    const { area, onValue } = setup(read);
    fireEvent.contextMenu(area);
    fireEvent.click(screen.getByRole('menuitem', { name: '全选' }));
    expect([area.selectionStart, area.selectionEnd]).toEqual([0, 3]);
    expect(screen.queryByRole('menu')).toBeNull();

    area.setSelectionRange(1, 2);
    fireEvent.contextMenu(area);
    fireEvent.click(screen.getByRole('menuitem', { name: '粘贴' }));
    await waitFor(() => expect(onValue).toHaveBeenCalledWith('a粘贴的c'));
    expect(read).toHaveBeenCalledTimes(1);
    expect(document.activeElement).toBe(area);
  });

  it.each([
    ['an empty clipboard', async () => ''],
    ['no text on the clipboard', async () => null],
    ['a failing host', async () => Promise.reject(new Error('clipboard busy'))],
  ])('paste with %s changes nothing', async (_name, read) => {
    const exec = stubExecCommand();
    const { area, onValue } = setup(read);
    fireEvent.contextMenu(area);
    fireEvent.click(screen.getByRole('menuitem', { name: '粘贴' }));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(area.value).toBe('abc');
    expect(onValue).not.toHaveBeenCalled();
    expect(exec).not.toHaveBeenCalledWith('insertText', expect.anything(), expect.anything());
  });

  it('copy runs the document\'s command on the field\'s selection; disabled items do nothing', () => {
    const exec = stubExecCommand(() => true);
    const { area } = setup(async () => null);
    fireEvent.contextMenu(area);
    fireEvent.click(screen.getByRole('menuitem', { name: '复制' }));
    expect(exec).not.toHaveBeenCalled();
    expect(screen.getByRole('menu')).toBeTruthy();

    area.setSelectionRange(0, 2);
    fireEvent.contextMenu(area);
    fireEvent.click(screen.getByRole('menuitem', { name: '剪切' }));
    expect(exec).toHaveBeenCalledWith('cut');
  });
});
