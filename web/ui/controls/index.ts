export { Switch, type SwitchProps } from './Switch';
export { Select, type SelectProps, type SelectOption } from './Select';
export { ShortcutRecorder, type ShortcutRecorderProps } from './ShortcutRecorder';
export { recorderOutcome, type RecorderOutcome, type RecorderKeyPress } from './recorderKeys';
export { Notice, type NoticeProps, type NoticeTone, type NoticeAction } from './Notice';
