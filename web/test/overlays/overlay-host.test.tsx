import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { OverlayController, OverlayHost } from '../../ui/overlay';

/** An overlay whose field takes Escape for itself, as the shortcut recorder does while recording. */
function Body() {
  return (
    <div>
      <input
        aria-label="inner"
        onKeyDown={(event) => {
          if (event.key === 'Escape') event.preventDefault();
        }}
      />
      <input aria-label="plain" />
    </div>
  );
}

function open() {
  const controller = new OverlayController();
  render(<OverlayHost controller={controller} overlays={{ settings: { component: Body } }} />);
  act(() => controller.open('settings'));
  return controller;
}

describe('overlay host and Escape', () => {
  afterEach(cleanup);

  it('leaves the overlay open when an inner control handled the Escape', async () => {
    const controller = open();
    const inner = await screen.findByLabelText('inner');
    fireEvent.keyDown(inner, { key: 'Escape' });
    expect(controller.state.get().key).toBe('settings');
  });

  it.each([
    ['a key of an input-method composition', { key: 'Escape', isComposing: true }],
    ['the composition key code 229', { key: 'Escape', keyCode: 229 }],
  ])('leaves the overlay open for %s', async (_name, init) => {
    const controller = open();
    fireEvent.keyDown(await screen.findByLabelText('plain'), init);
    expect(controller.state.get().key).toBe('settings');
  });

  it('still closes on a plain Escape from inside the card', async () => {
    const controller = open();
    fireEvent.keyDown(await screen.findByLabelText('plain'), { key: 'Escape' });
    expect(controller.state.get().key).toBeNull();
  });
});

describe('overlay host and focus', () => {
  afterEach(cleanup);

  it('moves focus into the card on opening, wraps Tab at its ends and gives focus back on closing', async () => {
    const controller = new OverlayController();
    render(
      <OverlayHost controller={controller} overlays={{ settings: { component: Body, label: '设置' } }}>
        <button>opener</button>
      </OverlayHost>,
    );
    const opener = screen.getByText('opener');
    opener.focus();
    act(() => controller.open('settings'));
    const dialog = screen.getByRole('dialog', { name: '设置' });
    expect(document.activeElement).toBe(dialog);

    const [before, after] = [...document.querySelectorAll<HTMLElement>('.overlay-focus-guard')];
    after.focus(); // Tab past the last control
    expect(document.activeElement).toBe(screen.getByRole('button', { name: '关闭' }));
    before.focus(); // Shift+Tab past the first one
    expect(document.activeElement).toBe(screen.getByLabelText('plain'));

    act(() => controller.close());
    expect(document.activeElement).toBe(opener);
  });
});

describe('overlay host and a replaced overlay', () => {
  afterEach(cleanup);

  it('gives focus back to the first opener after one overlay replaced another', () => {
    const controller = new OverlayController();
    render(
      <OverlayHost controller={controller} overlays={{ settings: { component: Body }, login: { component: () => <p>sign in</p> } }}>
        <button>opener</button>
      </OverlayHost>,
    );
    const opener = screen.getByText('opener');
    opener.focus();
    act(() => controller.open('settings'));
    act(() => screen.getByLabelText('plain').focus());
    act(() => controller.open('login'));
    expect(document.activeElement).toBe(screen.getByRole('dialog'));
    act(() => controller.close());
    expect(document.activeElement).toBe(opener);
  });
});
