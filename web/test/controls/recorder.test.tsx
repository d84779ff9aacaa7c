import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { recorderOutcome, ShortcutRecorder } from '../../ui/controls';
import { OverlayController, OverlayHost } from '../../ui/overlay';
import { recorderValue } from './recorderValue';

const press = (key: string, code: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey', boolean>> = {}) => ({
  key,
  code,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('recorderOutcome', () => {
  it.each([
    ['Escape', press('Escape', 'Escape', { ctrlKey: true }), { kind: 'cancel' }],
    ['Backspace', press('Backspace', 'Backspace'), { kind: 'clear' }],
    ['Delete', press('Delete', 'Delete'), { kind: 'clear' }],
    ['Ctrl alone', press('Control', 'ControlLeft', { ctrlKey: true }), { kind: 'continue' }],
    ['a bare letter', press('k', 'KeyK'), { kind: 'continue' }],
    ['Ctrl+Shift+F5', press('F5', 'F5', { ctrlKey: true, shiftKey: true }), { kind: 'record', accelerator: 'CmdOrCtrl+Shift+F5' }],
    ['Alt+A on another layout', press('q', 'KeyA', { altKey: true }), { kind: 'record', accelerator: 'Alt+KeyA' }],
  ])('%s', (_name, key, outcome) => {
    expect(recorderOutcome(key, false)).toEqual(outcome);
  });
});

/** A recorder owned the way a settings screen owns it, inside an overlay that Escape would close. */
function Harness({ onRecord }: { onRecord: (accelerator: string) => void }) {
  const [recording, setRecording] = useState(false);
  const [accelerator, setAccelerator] = useState('CmdOrCtrl+Alt+Digit1');
  return (
    <div>
      <ShortcutRecorder
        accelerator={accelerator}
        label="Word 热键"
        recording={recording}
        mac={false}
        onStart={() => setRecording(true)}
        onCancel={() => setRecording(false)}
        onRecord={(next) => {
          setRecording(false);
          setAccelerator(next);
          onRecord(next);
        }}
      />
      <button>elsewhere</button>
    </div>
  );
}

function setup() {
  const onRecord = vi.fn();
  const controller = new OverlayController();
  render(<OverlayHost controller={controller} overlays={{ settings: { component: () => <Harness onRecord={onRecord} /> } }} />);
  act(() => controller.open('settings'));
  const button = screen.getByRole('button', { name: 'Word 热键' });
  act(() => {
    button.focus();
    fireEvent.click(button);
  });
  return { button, controller, onRecord };
}

describe('ShortcutRecorder', () => {
  afterEach(cleanup);

  it('records a combination and stops; the key press is taken from the page', () => {
    const { button, onRecord } = setup();
    expect(recorderValue(button)).toBe('按下组合键…');
    expect(button.getAttribute('aria-pressed')).toBe('true');
    const notPrevented = fireEvent.keyDown(button, press('3', 'Digit3', { ctrlKey: true, altKey: true }));
    expect(notPrevented).toBe(false);
    expect(onRecord).toHaveBeenCalledWith('CmdOrCtrl+Alt+Digit3');
    expect(recorderValue(button)).toBe('Ctrl+Alt+3');
    // No longer recording: keys reach the page again.
    expect(fireEvent.keyDown(button, press('Tab', 'Tab'))).toBe(true);
  });

  it('Escape stops recording, keeps the binding and does not close the overlay', () => {
    const { button, controller, onRecord } = setup();
    fireEvent.keyDown(button, press('Escape', 'Escape'));
    expect(recorderValue(button)).toBe('Ctrl+Alt+1');
    expect(onRecord).not.toHaveBeenCalled();
    expect(controller.state.get().key).toBe('settings');
  });

  it('a modifier alone keeps recording; Backspace then clears the binding', () => {
    const { button, onRecord } = setup();
    expect(fireEvent.keyDown(button, press('Control', 'ControlLeft', { ctrlKey: true }))).toBe(false);
    expect(recorderValue(button)).toBe('按下组合键…');
    fireEvent.keyDown(button, press('Backspace', 'Backspace'));
    expect(onRecord).toHaveBeenCalledWith('');
    expect(recorderValue(button)).toBe('未设置');
  });

  it('losing focus stops recording without a change', () => {
    const { button, onRecord } = setup();
    act(() => screen.getByText('elsewhere').focus());
    expect(recorderValue(button)).toBe('Ctrl+Alt+1');
    expect(onRecord).not.toHaveBeenCalled();
  });

  it('shows an error beside the button and ties it to the button', () => {
    render(
      <ShortcutRecorder accelerator="CmdOrCtrl+Alt+Numpad7" label="PDF 热键" recording={false} mac={false}
        error="该组合已被其他应用占用" onStart={() => {}} onCancel={() => {}} onRecord={() => {}} />,
    );
    const button = screen.getByRole('button', { name: 'PDF 热键' });
    expect(recorderValue(button)).toBe('Ctrl+Alt+小键盘7');
    expect(button.getAttribute('aria-invalid')).toBe('true');
    const description = button.getAttribute('aria-describedby')!.split(' ').map((id) => document.getElementById(id)!.textContent);
    expect(description).toEqual(['Ctrl+Alt+小键盘7', '该组合已被其他应用占用']);
  });
});
