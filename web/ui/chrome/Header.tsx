import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { Icon } from '../icons';
import { headerVariantOf, NO_DRAG_ATTRIBUTE, startsWindowDrag, isBarArea, type HeaderVariant } from './headerModel';
import './header.css';

/** The window operations the header needs; the page hands in its host's window control. */
export interface HeaderWindow {
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  hide(): Promise<void>;
  startDragging(): Promise<void>;
  isMaximized?(): Promise<boolean>;
}

export interface HeaderProps {
  title: string;
  /** What the close button does; without it the button hides the window. */
  onClose?: () => void;
  /** The page's own buttons, drawn between the title and the window buttons. */
  actions?: ComponentChildren;
  window: HeaderWindow;
  /** Chosen from the user agent when not given. */
  variant?: HeaderVariant;
}

const ignore = () => undefined;

function currentVariant(): HeaderVariant {
  return headerVariantOf(typeof navigator === 'undefined' ? '' : navigator.userAgent);
}

/** Follows the window's maximised state so the maximise button can show the restore symbol. */
function useMaximized(win: HeaderWindow): [boolean, () => void] {
  const [maximized, setMaximized] = useState(false);
  const refresh = () => {
    win.isMaximized?.().then((value) => setMaximized(value === true), ignore);
  };
  useEffect(() => {
    refresh();
    let timer: ReturnType<typeof setTimeout> | null = null;
    const onResize = () => {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(refresh, 150);
    };
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('resize', onResize);
      if (timer !== null) clearTimeout(timer);
    };
  }, [win]);
  return [maximized, refresh];
}

/**
 * The frameless window's title bar: drags the window, maximises on a double click, and carries the
 * page's actions and the three window buttons (caption buttons on the right, or the round macOS
 * buttons on the left).
 */
export function Header({ title, onClose, actions, window: win, variant = currentVariant() }: HeaderProps) {
  const [maximized, refreshMaximized] = useMaximized(win);

  const close = () => {
    if (onClose) onClose();
    else win.hide().catch(ignore);
  };
  const minimize = () => win.minimize().catch(ignore);
  const toggleMaximize = () => {
    win.toggleMaximize().then(refreshMaximized, ignore);
  };

  const onMouseDown = (event: MouseEvent) => {
    if (startsWindowDrag(event)) win.startDragging().catch(ignore);
  };
  const onDoubleClick = (event: MouseEvent) => {
    if (event.button === 0 && isBarArea(event.target)) toggleMaximize();
  };

  const isMac = variant === 'mac';
  return (
    <header
      class={`window-header window-header--${variant}`}
      data-drag-region=""
      onMouseDown={onMouseDown}
      onDblClick={onDoubleClick}
    >
      <div class="window-header__start">
        {isMac && (
          <div class="traffic-lights" {...{ [NO_DRAG_ATTRIBUTE]: '' }}>
            <button type="button" class="traffic-light traffic-light--close" aria-label="关闭" title="关闭" onClick={close}>
              <Icon name="close" size={8} stroke={3} />
            </button>
            <button type="button" class="traffic-light traffic-light--minimize" aria-label="最小化" title="最小化" onClick={minimize}>
              <Icon name="minimize" size={8} stroke={3} />
            </button>
            <button type="button" class="traffic-light traffic-light--maximize" aria-label="最大化" title="最大化" onClick={toggleMaximize}>
              <Icon name="plus" size={8} stroke={3} />
            </button>
          </div>
        )}
      </div>
      <h1 class="window-header__title" title={title}>
        {title}
      </h1>
      <div class="window-header__end">
        {actions !== undefined && (
          <div class="window-header__actions" {...{ [NO_DRAG_ATTRIBUTE]: '' }}>
            {actions}
          </div>
        )}
        {!isMac && (
          <div class="caption-buttons" {...{ [NO_DRAG_ATTRIBUTE]: '' }}>
            <button type="button" class="caption-button" aria-label="最小化" title="最小化" onClick={minimize}>
              <Icon name="minimize" size={14} />
            </button>
            <button type="button" class="caption-button" aria-label="最大化" title="最大化" onClick={toggleMaximize}>
              <Icon name={maximized ? 'restore' : 'maximize'} size={13} />
            </button>
            <button type="button" class="caption-button caption-button--close" aria-label="关闭" title="关闭" onClick={close}>
              <Icon name="close" size={14} />
            </button>
          </div>
        )}
      </div>
    </header>
  );
}
