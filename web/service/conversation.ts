export type SegmentType = 'user' | 'assistant' | 'cot';

export interface Segment {
  type: SegmentType;
  content: string;
}

export type ConversationMode = 'assistantOnly' | 'fullConversation' | 'withCot';

export const MODE_LABELS: Record<ConversationMode, string> = {
  assistantOnly: '仅AI回答',
  fullConversation: '完整对话',
  withCot: '含思维链',
};

/** The service's segments as a clean list: non-objects and non-text contents dropped, unknown types read as answers. */
export function normalizeSegments(value: unknown): Segment[] {
  if (!Array.isArray(value)) return [];
  const segments: Segment[] = [];
  for (const element of value) {
    if (typeof element !== 'object' || element === null || Array.isArray(element)) continue;
    const { type, content } = element as { type?: unknown; content?: unknown };
    if (typeof content !== 'string') continue;
    segments.push({ type: type === 'user' || type === 'cot' ? type : 'assistant', content });
  }
  return segments;
}

export function availableModes(segments: readonly Segment[]): ConversationMode[] {
  const modes: ConversationMode[] = ['assistantOnly'];
  if (segments.some((segment) => segment.type === 'user')) modes.push('fullConversation');
  if (segments.some((segment) => segment.type === 'cot')) modes.push('withCot');
  return modes;
}

const RULE = '\n\n---\n\n';
const BLOCK_GAP = '\n\n';

/**
 * The conversation as one Markdown text in the given mode. Question blocks are headed "### 我：",
 * answers "### <platform>：", blocks separated by a blank line and a question after an answer by a
 * rule; thinking goes into ```thinking fences (only in "withCot").
 *
 * An answer heading or a thinking fence that would follow an answer's text directly (two answers in
 * a row, thinking after an answer) is put one blank line below it, so the blocks stay apart.
 */
export function assembleConversation(
  segments: readonly Segment[],
  mode: ConversationMode,
  displayName = 'AI',
): string {
  const answersOnly = () =>
    segments
      .filter((segment) => segment.type === 'assistant')
      .map((segment) => segment.content)
      .join(RULE);
  if (mode === 'assistantOnly' || !segments.some((segment) => segment.type === 'user')) return answersOnly();

  let text = '';
  let first = true;
  const separate = () => {
    if (text !== '' && !text.endsWith(BLOCK_GAP)) text += BLOCK_GAP;
  };
  for (const segment of segments) {
    if (segment.type === 'user') {
      if (!first) text += RULE;
      text += `### 我：${BLOCK_GAP}${segment.content}${BLOCK_GAP}`;
      first = false;
    } else if (segment.type === 'cot') {
      if (mode !== 'withCot') continue;
      separate();
      text += '```thinking\n' + segment.content + '\n```' + BLOCK_GAP;
    } else {
      if (!first) {
        separate();
        text += `### ${displayName}：${BLOCK_GAP}`;
      }
      text += segment.content;
      first = false;
    }
  }
  return text.trim();
}
