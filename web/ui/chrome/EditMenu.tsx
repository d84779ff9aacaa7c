import { Fragment } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { isEditableField, menuItems, menuStateFor, runEditAction, type EditAction, type EditMenuState } from './editMenuModel';
import './edit-menu.css';

export interface EditMenuHostProps {
  /** The clipboard's text as the host reads it (null or a failure: nothing to paste). */
  readClipboardText: () => Promise<string | null>;
}

function pageSize(): { width: number; height: number } {
  const root = document.documentElement;
  return { width: root.clientWidth || window.innerWidth, height: root.clientHeight || window.innerHeight };
}

/**
 * Replaces the web view's context menu on text fields with the program's own edit menu (cut, copy,
 * paste, select all). Anything else keeps the web view's default handling.
 */
export function EditMenuHost({ readClipboardText }: EditMenuHostProps) {
  const [menu, setMenu] = useState<EditMenuState | null>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const onContextMenu = (event: MouseEvent) => {
      if (menuRef.current?.contains(event.target as Node)) {
        event.preventDefault();
        return;
      }
      if (!isEditableField(event.target)) return;
      event.preventDefault();
      const { width, height } = pageSize();
      setMenu(menuStateFor(event.target, event.clientX, event.clientY, width, height));
    };
    document.addEventListener('contextmenu', onContextMenu);
    return () => document.removeEventListener('contextmenu', onContextMenu);
  }, []);

  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    const onPress = (event: MouseEvent) => {
      if (!menuRef.current?.contains(event.target as Node)) close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      close();
      menu.field.focus();
    };
    document.addEventListener('mousedown', onPress, true);
    document.addEventListener('scroll', close, true);
    document.addEventListener('keydown', onKey, true);
    window.addEventListener('blur', close);
    // Keyboard users land on the first working item.
    menuRef.current?.querySelector<HTMLElement>('[role="menuitem"]:not([aria-disabled="true"])')?.focus();
    return () => {
      document.removeEventListener('mousedown', onPress, true);
      document.removeEventListener('scroll', close, true);
      document.removeEventListener('keydown', onKey, true);
      window.removeEventListener('blur', close);
    };
  }, [menu]);

  if (!menu) return null;

  const choose = (action: EditAction) => {
    const field = menu.field;
    setMenu(null);
    void runEditAction(action, field, readClipboardText);
  };

  const onMenuKey = (event: KeyboardEvent) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    const items = Array.from(
      menuRef.current?.querySelectorAll<HTMLElement>('[role="menuitem"]:not([aria-disabled="true"])') ?? [],
    );
    const index = items.indexOf(document.activeElement as HTMLElement);
    const step = event.key === 'ArrowDown' ? 1 : -1;
    items[(index + step + items.length) % items.length]?.focus();
  };

  return (
    <div
      ref={menuRef}
      class="edit-menu"
      role="menu"
      aria-label="编辑"
      style={{ left: `${menu.x}px`, top: `${menu.y}px` }}
      onKeyDown={onMenuKey}
    >
      {menuItems(menu).map((item) => (
        <Fragment key={item.action}>
          {item.separated && <div class="edit-menu__separator" role="separator" />}
          <button
            type="button"
            role="menuitem"
            class="edit-menu__item"
            aria-disabled={item.enabled ? undefined : 'true'}
            tabIndex={-1}
            // Keep the field's selection: a press on the menu must not move the focus first.
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => {
              if (item.enabled) choose(item.action);
            }}
          >
            {item.label}
          </button>
        </Fragment>
      ))}
    </div>
  );
}
