// The edit menu's rules, apart from its drawing: which fields get it, where it opens, which items
// work, and how a paste lands in the field.

/** The room the menu takes when placed, so that all of it stays inside the page. */
export const MENU_WIDTH = 132;
export const MENU_HEIGHT = 152;

export type EditField = HTMLInputElement | HTMLTextAreaElement;

/** Single-line input types that hold free text. */
const TEXT_INPUT_TYPES = new Set(['', 'text', 'search', 'url', 'email', 'tel', 'password', 'number']);

/** Multi-line text areas and text-like inputs that can be edited (not disabled, not read-only). */
export function isEditableField(target: EventTarget | null): target is EditField {
  if (target instanceof HTMLTextAreaElement) return !target.disabled && !target.readOnly;
  if (target instanceof HTMLInputElement) {
    const type = (target.getAttribute('type') ?? '').trim().toLowerCase();
    return TEXT_INPUT_TYPES.has(type) && !target.disabled && !target.readOnly;
  }
  return false;
}

/** The menu opens at the pointer, moved left and up as far as needed to stay inside the page. */
export function menuPosition(
  pointerX: number,
  pointerY: number,
  pageWidth: number,
  pageHeight: number,
): { x: number; y: number } {
  return {
    x: Math.max(0, Math.min(pointerX, pageWidth - MENU_WIDTH)),
    y: Math.max(0, Math.min(pointerY, pageHeight - MENU_HEIGHT)),
  };
}

/** The caret or selection of a field; null for input types that have none (number, email). */
export function selectionOf(field: EditField): { start: number; end: number } | null {
  try {
    const { selectionStart, selectionEnd } = field;
    if (selectionStart === null || selectionEnd === null) return null;
    return { start: selectionStart, end: selectionEnd };
  } catch {
    return null;
  }
}

export interface EditMenuState {
  x: number;
  y: number;
  field: EditField;
  hasSelection: boolean;
  hasContent: boolean;
}

export function menuStateFor(field: EditField, x: number, y: number, pageWidth: number, pageHeight: number): EditMenuState {
  const selection = selectionOf(field);
  return {
    ...menuPosition(x, y, pageWidth, pageHeight),
    field,
    hasSelection: selection !== null && selection.start !== selection.end,
    hasContent: field.value.length > 0,
  };
}

export type EditAction = 'cut' | 'copy' | 'paste' | 'selectAll';

export interface EditMenuItem {
  action: EditAction;
  label: string;
  enabled: boolean;
  /** A separator is drawn above this item. */
  separated?: boolean;
}

export function menuItems(state: Pick<EditMenuState, 'hasSelection' | 'hasContent'>): EditMenuItem[] {
  return [
    { action: 'cut', label: '剪切', enabled: state.hasSelection },
    { action: 'copy', label: '复制', enabled: state.hasSelection },
    { action: 'paste', label: '粘贴', enabled: true },
    { action: 'selectAll', label: '全选', enabled: state.hasContent, separated: true },
  ];
}

/**
 * Puts `text` into the field at its caret. The document's insert-text command goes first: it keeps
 * the field's own undo history and raises the input event itself. When the web view refuses it,
 * the text replaces the selection directly (at the end when there is no caret), the caret moves
 * behind it, and an input event tells the page.
 */
export function insertIntoField(field: EditField, text: string, doc: Document = field.ownerDocument): void {
  if (text === '') return;
  field.focus();
  let inserted = false;
  try {
    inserted = doc.execCommand('insertText', false, text);
  } catch {
    inserted = false;
  }
  if (inserted) return;

  const value = field.value;
  const selection = selectionOf(field) ?? { start: value.length, end: value.length };
  const start = Math.min(selection.start, value.length);
  const end = Math.min(Math.max(selection.end, start), value.length);
  field.value = value.slice(0, start) + text + value.slice(end);
  const caret = start + text.length;
  try {
    field.setSelectionRange(caret, caret);
  } catch {
    // Types without a caret (number, email) keep whatever the browser does.
  }
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

/** Carries out one menu item on its field; the field is focused first. */
export async function runEditAction(
  action: EditAction,
  field: EditField,
  readClipboardText: () => Promise<string | null>,
  doc: Document = field.ownerDocument,
): Promise<void> {
  field.focus();
  switch (action) {
    case 'selectAll':
      field.select();
      return;
    case 'copy':
    case 'cut':
      try {
        doc.execCommand(action);
      } catch {
        // A refused copy leaves the clipboard as it was.
      }
      return;
    case 'paste': {
      let text: string | null;
      try {
        text = await readClipboardText();
      } catch {
        text = null;
      }
      if (typeof text === 'string' && text !== '') insertIntoField(field, text, doc);
      return;
    }
  }
}
