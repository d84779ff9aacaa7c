import { createContext, type ComponentChildren, type ComponentType } from 'preact';
import { useContext, useEffect, useMemo } from 'preact/hooks';
import { useStore } from '../../state/useStore';
import { OverlayController, type OverlayKey } from './controller';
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
}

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
  overlays: Partial<Record<OverlayKey, OverlayDefinition>>;
  controller?: OverlayController;
  children?: ComponentChildren;
}

/**
 * Draws the screen and, above it, the one open overlay in a common shell: a backdrop that closes
 * on a press, a card that does not, Escape to close, and a close button unless the overlay hides it.
 */
export function OverlayHost({ overlays, controller: given, children }: OverlayHostProps) {
  const controller = useMemo(() => given ?? new OverlayController(), [given]);
  const { key, data } = useStore(controller.state);
  const api = useMemo<OverlayApi>(
    () => ({ key, data, open: controller.open, close: controller.close }),
    [key, data, controller],
  );
  const definition = key === null ? undefined : overlays[key];

  useEffect(() => {
    if (key === null) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') controller.close();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [key, controller]);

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
          <div class={definition.cardClass ? `overlay-card ${definition.cardClass}` : 'overlay-card'} role="dialog" aria-modal="true">
            {!definition.hideCloseButton && (
              <button type="button" class="overlay-close" aria-label="关闭" onClick={controller.close}>
                ×
              </button>
            )}
            <Body data={data} close={controller.close} />
          </div>
        </div>
      )}
    </OverlayContext.Provider>
  );
}
