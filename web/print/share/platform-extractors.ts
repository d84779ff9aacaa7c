/**
 * One small extractor per chat platform: where a share page keeps its messages, which of them are
 * the user's, and where an answer keeps its text and its thinking. Everything else (turning the
 * parts into Markdown) is shared. A page no extractor recognises gets the generic one.
 */
import { htmlToMarkdown } from './html-to-markdown';

export type SegmentType = 'user' | 'assistant' | 'cot';

export interface Segment {
  type: SegmentType;
  content: string;
}

export interface MessageRule {
  /** Every message of the conversation, in reading order. */
  messages: string;
  /** Whether a message is the user's (the others are the assistant's). */
  isUser: (message: Element) => boolean;
  /** The part of a message holding its text; the message itself when absent or not found. */
  content?: string;
  /** The part of an answer holding the model's thinking, when the page shows it. */
  thinking?: string;
}

const hasClass = (name: string) => (message: Element) => message.classList.contains(name);
const attributeIs = (name: string, value: string) => (message: Element) => message.getAttribute(name) === value;

export const PLATFORM_RULES: Readonly<Record<string, MessageRule>> = {
  deepseek: {
    messages: '.ds-message',
    isUser: attributeIs('data-role', 'user'),
    content: '.ds-markdown',
    thinking: '.ds-think-content',
  },
  doubao: {
    messages: '[data-testid="send_message"], [data-testid="receive_message"]',
    isUser: attributeIs('data-testid', 'send_message'),
    content: '[data-testid="message_text_content"]',
    thinking: '[data-testid="think_block"]',
  },
  kimi: {
    messages: '.chat-content-item',
    isUser: hasClass('chat-content-item-user'),
    content: '.markdown-container, .user-content',
    thinking: '.thinking-container',
  },
  yuanbao: {
    messages: '.agent-chat__list__item',
    isUser: hasClass('agent-chat__list__item--human'),
    content: '.hyc-content-md, .hyc-content-text',
    thinking: '.hyc-component-reasoner__text',
  },
  qwen: {
    messages: '.chat-user-message, .chat-response-message',
    isUser: hasClass('chat-user-message'),
    content: '.markdown-content-container, .user-message-content',
    thinking: '.thinking-content',
  },
  chatglm: {
    messages: '.conversation-item',
    isUser: hasClass('question'),
    content: '.markdown-body, .question-text',
    thinking: '.thinking-block',
  },
  wenxin: {
    messages: '[data-message-role]',
    isUser: attributeIs('data-message-role', 'user'),
    content: '.md-stream-content, .user-query',
    thinking: '.deep-think-content',
  },
  ima: {
    messages: '.qa-question, .qa-answer',
    isUser: hasClass('qa-question'),
    content: '.qa-answer-markdown',
    thinking: '.qa-answer-thinking',
  },
  quark: {
    messages: '.chat-item[data-type]',
    isUser: attributeIs('data-type', 'query'),
    content: '.chat-item-content',
    thinking: '.chat-item-think',
  },
  workbuddy: {
    messages: '[data-author]',
    isUser: attributeIs('data-author', 'user'),
    content: '.message-body',
    thinking: '.message-reasoning',
  },
};

/**
 * The generic extractor: messages marked with a role attribute as many chat pages do, else the
 * page's main text as one answer.
 */
const GENERIC_ROLE_ATTRIBUTES = ['data-message-author-role', 'data-role', 'data-author', 'data-sender'];
const USER_ROLES = new Set(['user', 'human', 'me', 'query', 'question']);
const ASSISTANT_ROLES = new Set(['assistant', 'ai', 'bot', 'model', 'answer']);

function genericRule(document: Document): MessageRule | null {
  for (const attribute of GENERIC_ROLE_ATTRIBUTES) {
    const marked = Array.from(document.querySelectorAll(`[${attribute}]`)).filter((element) => {
      const role = element.getAttribute(attribute)!.toLowerCase();
      return USER_ROLES.has(role) || ASSISTANT_ROLES.has(role);
    });
    // Roles nested in roles (a wrapper and its message) count once, at the outermost.
    const outermost = marked.filter((element) => !marked.some((other) => other !== element && other.contains(element)));
    if (outermost.some((element) => ASSISTANT_ROLES.has(element.getAttribute(attribute)!.toLowerCase()))) {
      return {
        messages: `[${attribute}]`,
        isUser: (message) => USER_ROLES.has((message.getAttribute(attribute) ?? '').toLowerCase()),
      };
    }
  }
  return null;
}

function segmentsOf(document: Document, rule: MessageRule): Segment[] {
  const all = Array.from(document.querySelectorAll(rule.messages));
  // A message nested inside another matched message is part of it.
  const messages = all.filter((element) => !all.some((other) => other !== element && other.contains(element)));
  const segments: Segment[] = [];
  for (const message of messages) {
    const user = rule.isUser(message);
    const thinking = !user && rule.thinking ? message.querySelector(rule.thinking) : null;
    const content = (rule.content && message.querySelector(rule.content)) || message;
    if (thinking) {
      const cot = htmlToMarkdown(thinking);
      if (cot) segments.push({ type: 'cot', content: cot });
    }
    const text = htmlToMarkdown(content, { exclude: thinking ? [thinking] : [] });
    if (text) segments.push({ type: user ? 'user' : 'assistant', content: text });
  }
  return segments;
}

/** The main text of a page no rule fits, as one answer. */
function mainText(document: Document): Segment[] {
  const root =
    document.querySelector('main article, article, main, [role="main"], .markdown-body, .markdown') ?? document.body;
  if (!root) return [];
  const text = htmlToMarkdown(root);
  return text ? [{ type: 'assistant', content: text }] : [];
}

export interface Conversation {
  segments: Segment[];
  /**
   * "platform" or "roles" when messages were found by the platform's extractor or by role marks;
   * "page" for the page's main text, which may still be a placeholder while the page loads.
   */
  found: 'platform' | 'roles' | 'page';
}

/** The conversation of a rendered share page of `platform` (empty while it has not appeared). */
export function extractConversation(document: Document, platform: string): Conversation {
  const rule = PLATFORM_RULES[platform];
  if (rule) {
    const segments = segmentsOf(document, rule);
    if (segments.length > 0) return { segments, found: 'platform' };
  }
  const generic = genericRule(document);
  if (generic) {
    const segments = segmentsOf(document, generic);
    if (segments.length > 0) return { segments, found: 'roles' };
  }
  return { segments: mainText(document), found: 'page' };
}
