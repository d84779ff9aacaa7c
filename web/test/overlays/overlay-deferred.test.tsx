import { act, cleanup, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferredModule } from '../../ui/deferred';
import { OverlayController, OverlayHost, type OverlayDefinition, type OverlayProps } from '../../ui/overlay';

const Account = ({ data }: OverlayProps) => <p>account {JSON.stringify(data)}</p>;
const ACCOUNT: OverlayDefinition = { component: Account, cardClass: 'card-wide', label: '账户' };

/** A dialog whose code lands when the test releases it (or fails to load the first time). */
function heldOverlay(options: { failFirst?: boolean } = {}) {
  let release!: () => void;
  const landed = new Promise<void>((resolve) => (release = resolve));
  const loader = vi.fn(async () => {
    if (options.failFirst && loader.mock.calls.length === 1) throw new Error('chunk missing');
    await landed;
    return ACCOUNT;
  });
  return { overlay: deferredModule(loader), release, loader };
}

function setup(overlay: ReturnType<typeof heldOverlay>['overlay']) {
  const controller = new OverlayController();
  render(
    <OverlayHost controller={controller} overlays={{ account: overlay }}>
      <button>opener</button>
    </OverlayHost>,
  );
  return controller;
}

describe('overlay host with dialogs loaded on demand', () => {
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it('a dialog opened before its code lands opens, with its data and the focus, when it does', async () => {
    const held = heldOverlay();
    const controller = setup(held.overlay);
    screen.getByText('opener').focus();
    act(() => controller.open('account', { tab: 'records' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(held.loader).toHaveBeenCalledTimes(1);

    await act(async () => held.release());
    const dialog = await screen.findByRole('dialog', { name: '账户' });
    expect(dialog.className).toBe('overlay-card card-wide');
    expect(screen.getByText('account {"tab":"records"}')).toBeTruthy();
    await waitFor(() => expect(dialog.contains(document.activeElement)).toBe(true));

    act(() => controller.close());
    await waitFor(() => expect(document.activeElement).toBe(screen.getByText('opener')));
  });

  it('a dialog closed before its code lands stays closed', async () => {
    const held = heldOverlay();
    const controller = setup(held.overlay);
    act(() => controller.open('account'));
    act(() => controller.close());
    await act(async () => held.release());
    await held.overlay.load();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(controller.state.get().key).toBeNull();
  });

  it('drops the request when the code cannot load, and loads again on the next opening', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const held = heldOverlay({ failFirst: true });
    held.release();
    const controller = setup(held.overlay);
    act(() => controller.open('account'));
    await waitFor(() => expect(controller.state.get().key).toBeNull());
    expect(screen.queryByRole('dialog')).toBeNull();

    act(() => controller.open('account', 1));
    expect(await screen.findByText('account 1')).toBeTruthy();
    expect(held.loader).toHaveBeenCalledTimes(2);
  });
});
