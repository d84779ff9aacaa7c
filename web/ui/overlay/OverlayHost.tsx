import { createContext, type ComponentChildren, type ComponentType } from 'preact';
import { useContext, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useStore } from '../../state/useStore';
import { isDeferredModule, type DeferredModule } from '../deferred';
import { Icon } from '../icons';
import { OverlayController, type OverlayKey } from './controller';
import { focusableIn, shouldCloseOnKey } from './keys';
import './overlay.css';

export interface OverlayProps {
  data: unknown;
  close: () => void;
}

export interface OverlayDefinition {
  component: ComponentType<OverlayProps>;
  /** Extra class of the card, for the overlay's own size. */
  cardClass?: string;
  hideCloseButton?: boolean;
  /** Accessible name of the dialog (its title), fixed or from the open data. */
  label?: string | ((data: unknown) => string);
}

/**
 * An overlay whose code is loaded when it is first opened (or earlier, by whoever preloads it):
 * a screen's first frame need not carry the code of dialogs that are not open.
 */
export type DeferredOverlay = DeferredModule<OverlayDefinition>;

export interface OverlayApi {
  key: OverlayKey | null;
  data: unknown;
  open: (key: OverlayKey, data?: unknown) => void;
  close: () => void;
}

const OverlayContext = createContext<OverlayApi | null>(null);

/** The overlay host around a screen; throws when used outside one (a programming error). */
export function useOverlay(): OverlayApi {
  const api = useContext(OverlayContext);
  if (!api) throw new Error('useOverlay outside an OverlayHost');
  return api;
}

interface OverlayHostProps {
  overlays: Partial<Record<OverlayKey, OverlayDefinition | DeferredOverlay>>;
  controller?: OverlayController;
  children?: ComponentChildren;
}

/**
 * The definition of the open overlay. A deferred one opened before its code is here shows nothing
 * until the code lands and then opens, if it is still the one asked for; when its code cannot be
 * loaded the request is dropped (the screen stays usable) and the next opening tries again.
 */
function useOverlayDefinition(
  entry: OverlayDefinition | DeferredOverlay | undefined,
  close: () => void,
): OverlayDefinition | undefined {
  const [, redraw] = useState(0);
  const deferred = entry !== undefined && isDeferredModule(entry) ? entry : null;
  const definition = deferred ? deferred.current() : (entry as OverlayDefinition | undefined);
  useEffect(() => {
    if (!deferred || definition) return;
    let live = true;
    deferred.load().then(
      () => live && redraw((n) => n + 1),
      (error: unknown) => {
        if (!live) return;
        console.error('[overlay] dialog code did not load:', error);
        close();
      },
    );
    return () => {
      live = false;
    };
  }, [deferred, definition, close]);
  return definition;
}

/**
 * Draws the screen and, above it, the one open overlay in a common shell: a backdrop that closes
 * on a press, a card that does not, Escape to close, and a close button unless the overlay hides it.
 * Keyboard focus moves into the card when an overlay opens, stays inside it on Tab, and goes back
 * to where it was when the overlay closes.
 */
export function OverlayHost({ overlays, controller: given, children }: OverlayHostProps) {
  const controller = useMemo(() => given ?? new OverlayController(), [given]);
  const { key, data } = useStore(controller.state);
  const api = useMemo<OverlayApi>(
    () => ({ key, data, open: controller.open, close: controller.close }),
    [key, data, controller],
  );
  const definition = useOverlayDefinition(key === null ? undefined : overlays[key], controller.close);
  const shown = definition !== undefined;
  const card = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (key === null) return;
    const onKey = (event: KeyboardEvent) => {
      if (shouldCloseOnKey(event)) controller.close();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [key, controller]);

  // Focus goes into the card on opening (unless the overlay already put it somewhere inside) and,
  // once no overlay is shown any more, back to the control that had it before the first one opened
  // (an overlay replaced by another, as the template editor by the sign-in, keeps that control).
  const opener = useRef<HTMLElement | null>(null);
  useEffect(() => {
    if (!shown) {
      const target = opener.current;
      opener.current = null;
      if (target?.isConnected) target.focus({ preventScroll: true });
      return;
    }
    const current = card.current;
    const active = document.activeElement;
    if (opener.current === null && active instanceof HTMLElement && active !== document.body && !current?.contains(active)) {
      opener.current = active;
    }
    if (current && !current.contains(document.activeElement)) current.focus({ preventScroll: true });
  }, [shown, key]);

  const wrapFocus = (toStart: boolean) => {
    const current = card.current;
    if (!current) return;
    const targets = focusableIn(current);
    const target = toStart ? targets[0] : targets[targets.length - 1];
    (target ?? current).focus();
  };

  const Body = definition?.component;
  return (
    <OverlayContext.Provider value={api}>
      {children}
      {Body && (
        <div
          class="overlay-backdrop"
          data-overlay={key}
          onMouseDown={(event) => {
            if (event.target === event.currentTarget) controller.close();
          }}
        >
          {/* Tab past either end of the card comes back into it (also out of an embedded frame). */}
          <span class="overlay-focus-guard" tabIndex={0} onFocus={() => wrapFocus(false)} />
          <div
            ref={card}
            class={definition.cardClass ? `overlay-card ${definition.cardClass}` : 'overlay-card'}
            role="dialog"
            aria-modal="true"
            aria-label={typeof definition.label === 'function' ? definition.label(data) : definition.label}
            tabIndex={-1}
          >
            {!definition.hideCloseButton && (
              <button type="button" class="overlay-close" aria-label="关闭" title="关闭" onClick={controller.close}>
                <Icon name="close" size={16} />
              </button>
            )}
            <Body data={data} close={controller.close} />
          </div>
          <span class="overlay-focus-guard" tabIndex={0} onFocus={() => wrapFocus(true)} />
        </div>
      )}
    </OverlayContext.Provider>
  );
}
