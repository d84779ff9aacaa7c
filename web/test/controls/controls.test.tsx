import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Notice, Select, Switch } from '../../ui/controls';

afterEach(cleanup);

describe('Switch', () => {
  it('is named by the element it is labelled by and reports the new value; a press on its row label flips it', () => {
    const onChange = vi.fn();
    render(
      <label>
        <span id="t">剪贴板监听</span>
        <span id="d">说明</span>
        <Switch checked={true} onChange={onChange} labelledBy="t" describedBy="d" />
      </label>,
    );
    const control = screen.getByRole('switch', { name: '剪贴板监听' });
    expect((control as HTMLInputElement).checked).toBe(true);
    fireEvent.click(screen.getByText('说明'));
    expect(onChange).toHaveBeenCalledWith(false);
  });

  it('ignores the user while disabled', () => {
    const onChange = vi.fn();
    render(<Switch checked={false} disabled label="开机自启" onChange={onChange} />);
    const control = screen.getByRole('switch', { name: '开机自启' }) as HTMLInputElement;
    expect(control.disabled).toBe(true);
    fireEvent.click(control);
    expect(onChange).not.toHaveBeenCalled();
  });
});

describe('Select', () => {
  it('shows the value and hands back the picked option typed', () => {
    const onChange = vi.fn();
    render(
      <Select value="pdf" label="格式" onChange={onChange}
        options={[{ value: 'word', label: 'Word' }, { value: 'pdf', label: 'PDF' }]} />,
    );
    const select = screen.getByRole('combobox', { name: '格式' }) as HTMLSelectElement;
    expect(select.value).toBe('pdf');
    fireEvent.change(select, { target: { value: 'word' } });
    expect(onChange).toHaveBeenCalledWith('word');
  });
});

describe('Notice', () => {
  it.each([
    ['error', 'alert'],
    ['success', 'status'],
  ] as const)('a %s notice is announced as %s', (tone, role) => {
    render(<Notice tone={tone}>文字</Notice>);
    expect(screen.getByRole(role).textContent).toBe('文字');
  });

  it('offers its action as a button', () => {
    const onClick = vi.fn();
    render(<Notice tone="success" action={{ label: '打开文件', onClick }}>下载成功：a.docx</Notice>);
    fireEvent.click(screen.getByRole('button', { name: '打开文件' }));
    expect(onClick).toHaveBeenCalled();
  });
});
