import type { TemplateId, TemplateListValue, TemplateSelection } from '../../service/templates';

export interface TemplateCard {
  /** Unique among the picker's cards. */
  key: string;
  selection: TemplateSelection;
  name: string;
  /** The tile's letter; null for the default card, which shows an icon. */
  tile: string | null;
  selected: boolean;
}

export interface PickerSections {
  defaultCard: TemplateCard;
  official: TemplateCard[];
  user: TemplateCard[];
}

/** The first character of a name, upper-cased (a whole character, also outside the BMP). */
export function tileLetter(name: string): string {
  const first = Array.from(name.trim())[0];
  return first === undefined ? '·' : first.toUpperCase();
}

function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function isSelected(selection: TemplateSelection, type: TemplateSelection['type'], id: TemplateId | null): boolean {
  if (selection.type !== type) return false;
  return selection.type === 'default' || selection.id === id;
}

/** The picker's cards: the default one, then the official and the user's own templates in the service's order. */
export function pickerSections(list: TemplateListValue, selection: TemplateSelection): PickerSections {
  return {
    defaultCard: {
      key: 'default',
      selection: { type: 'default' },
      name: '默认模板',
      tile: null,
      selected: isSelected(selection, 'default', null),
    },
    official: list.officialTemplates.map((template, index) => {
      const name = textOf(template.name);
      return {
        key: `official:${index}:${String(template.id)}`,
        selection: { type: 'official', id: template.id },
        name,
        tile: tileLetter(name),
        selected: isSelected(selection, 'official', template.id),
      };
    }),
    user: list.userTemplates.map((template, index) => {
      const name = textOf(template.title);
      return {
        key: `user:${index}:${String(template.id)}`,
        selection: { type: 'user', id: template.id },
        name,
        tile: tileLetter(name),
        selected: isSelected(selection, 'user', template.id),
      };
    }),
  };
}

/** The text of the delete confirmation. */
export function deleteQuestion(title: string): string {
  return `确定删除「${title}」吗？删除后不可恢复。`;
}
