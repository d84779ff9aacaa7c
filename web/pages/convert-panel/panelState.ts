import type { ConversationMode } from '../../service/conversation';
import type { FormatKey } from '../../service/config';
import { DEFAULT_TEMPLATE, type TemplateId, type TemplateSelection } from '../../service/templates';
import type { DetectionValue } from '../../state/detection';
import type { IconName } from '../../ui/icons';

/** How long a result card stays before it closes by itself. */
export const RESULT_CARD_MS = 60_000;
/** How long the WeChat copy button shows its outcome. */
export const COPY_RESET_MS = 2_000;
/** Display columns of the save-folder label. */
export const FOLDER_LABEL_BUDGET = 21;

export const TEXT_UPDATE_FAILED = '更新下载失败，请稍后重试';
/** Part of the host's answer where the system's package manager installed the program. */
export const PACKAGE_MANAGER_MARK = '由系统的软件包管理器安装';

/** What a failed update install tells the user: how to update where a package manager owns the
 * program (the host's own text), otherwise to try again later. */
export function updateFailureText(error: unknown): string {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return message.includes(PACKAGE_MANAGER_MARK) ? message : TEXT_UPDATE_FAILED;
}
export const TEXT_DEFAULT_FOLDER = '默认下载目录';
export const TEXT_PARSE_FAILED = '链接解析失败';
export const TEXT_DELETE_FAILED = '删除失败，请稍后重试';
export const TEXT_QUOTA_USED_UP = '可用次数不足';

export interface PanelFormat {
  key: FormatKey;
  label: string;
  icon: IconName;
}

/** The panel's format buttons, in order; the first is the primary one. "MD" is the panel's own short label. */
export const PANEL_FORMATS: readonly PanelFormat[] = [
  { key: 'word', label: 'Word', icon: 'fileWord' },
  { key: 'pdf', label: 'PDF', icon: 'filePdf' },
  { key: 'image', label: '图片', icon: 'fileImage' },
  { key: 'excel', label: 'Excel', icon: 'fileExcel' },
  { key: 'md', label: 'MD', icon: 'fileMarkdown' },
];

export interface UpdateOffer {
  version: string;
  phase: 'available' | 'installing';
  error: string | null;
}

export interface DeleteRequest {
  id: TemplateId;
  title: string;
}

export interface PickerState {
  /** User templates show edit and delete buttons instead of being chosen. */
  manage: boolean;
  /** The template whose deletion waits for confirmation. */
  confirm: DeleteRequest | null;
  deleting: boolean;
  deleteFailed: boolean;
}

export type CopyState = 'idle' | 'copied' | 'error';

export interface PanelState {
  parseRequested: boolean;
  mode: ConversationMode;
  homeDir: string | null;
  selectedFormat: FormatKey | null;
  template: TemplateSelection;
  pickerOpen: boolean;
  picker: PickerState;
  update: UpdateOffer | null;
  editing: boolean;
  manualText: string;
  pendingFormat: FormatKey | null;
  platformNames: string[];
  copyState: CopyState;
  /** The service refused the last conversion because the usage allowance is used up. */
  quotaUsedUp: boolean;
  /**
   * The detection the hand-edited text was made from, kept while a newer detection waits beside it
   * ("新内容"); null when the panel follows the latest detection.
   */
  pinned: DetectionValue | null;
  /** What "清空" took away, until "撤销" brings it back or something new arrives. */
  cleared: ClearedContent | null;
  /** Why the saved file or its folder could not be opened; null when nothing failed. */
  openError: string | null;
}

/** The words for a file or folder the system could not open, from the host's error text. */
export function openFailureText(error: string, folder: boolean): string {
  if (/no such file|not found|cannot find/i.test(error)) return '找不到该文件，它可能已被移动或删除';
  return folder ? '无法打开所在文件夹' : '无法打开该文件：没有可以打开这种文件的程序';
}

export interface ClearedContent {
  detection: DetectionValue;
  pinned: DetectionValue | null;
  editing: boolean;
  manualText: string;
  parseRequested: boolean;
}

export const CLOSED_PICKER: PickerState = { manage: false, confirm: null, deleting: false, deleteFailed: false };

export function initialPanelState(platformNames: string[]): PanelState {
  return {
    parseRequested: false,
    mode: 'assistantOnly',
    homeDir: null,
    selectedFormat: null,
    template: DEFAULT_TEMPLATE,
    pickerOpen: false,
    picker: CLOSED_PICKER,
    update: null,
    editing: false,
    manualText: '',
    pendingFormat: null,
    platformNames,
    copyState: 'idle',
    quotaUsedUp: false,
    pinned: null,
    cleared: null,
    openError: null,
  };
}
