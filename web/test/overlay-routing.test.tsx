import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../index/App';
import { createPageServices } from '../index/pageServices';
import { routeOf } from '../index/routes';
import { OverlayController, OverlayHost, useOverlay, type OverlayProps } from '../ui/overlay';
import { FakeHost } from './support/fakeHost';

function Opener() {
  const { open, key } = useOverlay();
  return (
    <div>
      <span data-testid="current">{key ?? 'none'}</span>
      <button onClick={() => open('account', { tab: 'records' })}>open account</button>
      <button onClick={() => open('settings')}>open settings</button>
      <button onClick={() => open('missing')}>open missing</button>
    </div>
  );
}

const Account = ({ data }: OverlayProps) => <p>account {JSON.stringify(data)}</p>;
const Settings = () => <p>settings body</p>;

function setup() {
  const controller = new OverlayController();
  render(
    <OverlayHost
      controller={controller}
      overlays={{
        account: { component: Account, cardClass: 'card-wide' },
        settings: { component: Settings, hideCloseButton: true },
      }}
    >
      <Opener />
    </OverlayHost>,
  );
  return controller;
}

describe('overlay host', () => {
  afterEach(cleanup);

  it('shows one overlay at a time with its data; opening another replaces it', () => {
    setup();
    fireEvent.click(screen.getByText('open account'));
    expect(screen.getByText('account {"tab":"records"}')).toBeTruthy();
    expect(screen.getByRole('dialog').className).toBe('overlay-card card-wide');
    fireEvent.click(screen.getByText('open settings'));
    expect(screen.queryByText(/^account \{/)).toBeNull();
    expect(screen.getByText('settings body')).toBeTruthy();
    expect(screen.queryByRole('button', { name: '关闭' })).toBeNull(); // settings hides it
  });

  it('closes on Escape, on the close button and on the backdrop, not on a press inside the card', () => {
    setup();
    fireEvent.click(screen.getByText('open account'));
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.getByTestId('current').textContent).toBe('none');

    fireEvent.click(screen.getByText('open account'));
    fireEvent.mouseDown(screen.getByText(/^account \{/));
    expect(screen.getByTestId('current').textContent).toBe('account');
    fireEvent.mouseDown(screen.getByRole('dialog').parentElement!);
    expect(screen.getByTestId('current').textContent).toBe('none');

    fireEvent.click(screen.getByText('open account'));
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a key without a registered overlay shows nothing', () => {
    const controller = setup();
    fireEvent.click(screen.getByText('open missing'));
    expect(controller.state.get().key).toBe('missing');
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('routing', () => {
  afterEach(cleanup);

  it.each([
    ['#/convert-panel', 'convert-panel'],
    ['#/float-notify', 'float-notify'],
    ['', 'blank'],
    ['#/settings', 'blank'],
    ['#/convert-panel/', 'blank'],
  ])('%j → %s', (hash, route) => {
    expect(routeOf(hash)).toBe(route);
  });

  it('draws nothing for a blank route, and nothing for the float notification until its code is loaded', async () => {
    const { container, rerender } = render(<App route="blank" services={null} />);
    expect(container.innerHTML).toBe('');
    const fake = new FakeHost();
    const services = createPageServices(fake.window('float-notify'), 'float-notify');
    rerender(<App route="float-notify" services={services} />);
    expect(container.innerHTML).toBe('');
    // Loaded, it follows the window's moves and still draws nothing until something is detected.
    await vi.waitFor(() => expect(fake.isListening('float-notify', 'window-moved')).toBe(true));
    expect(container.innerHTML).toBe('');
  });
});
