/**
 * Inline styles for text pasted into a WeChat Official Account article: its editor keeps inline
 * styles and drops style sheets, so every element carries its look with it.
 */

export const WRAPPER_STYLE =
  'font-size: 15px; line-height: 1.75; color: #2b2b2b; font-family: -apple-system, BlinkMacSystemFont, "PingFang SC", "Helvetica Neue", sans-serif; word-break: break-word;';

export const ELEMENT_STYLES: Readonly<Record<string, string>> = {
  p: 'margin: 0 0 16px; font-size: 15px; line-height: 1.75; color: #2b2b2b;',
  h1: 'margin: 26px 0 16px; font-size: 22px; font-weight: 700; line-height: 1.4; color: #2b2b2b;',
  h2: 'margin: 22px 0 14px; font-size: 19px; font-weight: 700; line-height: 1.4; color: #2b2b2b;',
  h3: 'margin: 20px 0 12px; font-size: 17px; font-weight: 600; line-height: 1.4; color: #2b2b2b;',
  h4: 'margin: 18px 0 10px; font-size: 15px; font-weight: 600; color: #2b2b2b;',
  h5: 'margin: 16px 0 10px; font-size: 14px; font-weight: 600; color: #2b2b2b;',
  h6: 'margin: 16px 0 10px; font-size: 14px; font-weight: 600; color: #666666;',
  ul: 'margin: 0 0 16px; padding-left: 24px;',
  ol: 'margin: 0 0 16px; padding-left: 24px;',
  li: 'margin: 0 0 8px; font-size: 15px; line-height: 1.75; color: #2b2b2b;',
  blockquote: 'margin: 0 0 16px; padding: 10px 16px; border-left: 4px solid #2563eb; background: #f7f5f0; color: #666666;',
  pre: 'margin: 0 0 16px; padding: 14px 16px; background: #f6f8fa; border-radius: 6px; overflow-x: auto; font-size: 13px; line-height: 1.6;',
  table: 'width: 100%; border-collapse: collapse; margin: 0 0 16px; font-size: 14px;',
  th: 'border: 1px solid #e5e7eb; padding: 8px 12px; background: #f7f5f0; font-weight: 600; text-align: left;',
  td: 'border: 1px solid #e5e7eb; padding: 8px 12px;',
  a: 'color: #2563eb; text-decoration: none;',
  strong: 'font-weight: 700;',
  em: 'font-style: italic;',
  hr: 'border: none; border-top: 1px solid #e5e7eb; margin: 20px 0;',
  img: 'max-width: 100%; height: auto;',
};

export const BLOCK_CODE_STYLE = 'font-family: Menlo, Consolas, monospace; font-size: 100%;';
export const INLINE_CODE_STYLE =
  'font-family: Menlo, Consolas, monospace; font-size: 90%; background: #f0f0f0; padding: 2px 5px; border-radius: 4px;';

/** Tags that end an inline run inside a list item. */
export const BLOCK_TAGS: ReadonlySet<string> = new Set(['ul', 'ol', 'pre', 'table', 'blockquote', 'div', 'section']);

export const INLINE_WRAPPER_STYLE = 'display: inline;';

/**
 * Highlighting colours of code blocks, as the preview shows them. The article editor keeps no
 * classes, so each highlighted piece carries its colour inline.
 */
export const HIGHLIGHT_STYLES: Readonly<Record<string, string>> = {
  'hljs-comment': 'color: #8c8980; font-style: italic;',
  'hljs-quote': 'color: #8c8980; font-style: italic;',
  'hljs-keyword': 'color: #1d4ed8;',
  'hljs-selector-tag': 'color: #1d4ed8;',
  'hljs-literal': 'color: #1d4ed8;',
  'hljs-type': 'color: #1d4ed8;',
  'hljs-string': 'color: #0f7a55;',
  'hljs-regexp': 'color: #0f7a55;',
  'hljs-addition': 'color: #0f7a55;',
  'hljs-number': 'color: #b45309;',
  'hljs-symbol': 'color: #b45309;',
  'hljs-bullet': 'color: #b45309;',
  'hljs-title': 'color: #9333ea;',
  'hljs-section': 'color: #9333ea;',
  'hljs-built_in': 'color: #be123c;',
  'hljs-attr': 'color: #be123c;',
  'hljs-attribute': 'color: #be123c;',
  'hljs-variable': 'color: #be123c;',
  'hljs-params': 'color: #be123c;',
  'hljs-meta': 'color: #666666;',
  'hljs-deletion': 'color: #666666;',
  'hljs-emphasis': 'font-style: italic;',
  'hljs-strong': 'font-weight: 700;',
};

/** The language name of a code block, in its top-right corner as in the preview. */
export const CODE_LANGUAGE_STYLE =
  'display: block; margin: -6px -4px 4px 0; text-align: right; font-size: 11px; line-height: 1.2; letter-spacing: 0.06em; color: #8c8980;';

/** A "thinking" box: the model's reasoning, quiet, with its own line breaks. */
export const THINKING_STYLE =
  'margin: 0 0 16px; padding: 8px 14px; border-left: 3px solid #a8a59d; background: #f7f5f0; color: #666666; font-size: 14px; line-height: 1.75;';

/** A link's text, in the link colour, followed by its reference number. */
export const LINK_TEXT_STYLE = 'color: #2563eb;';
export const REFERENCE_MARK_STYLE = 'font-size: 12px; line-height: 0; vertical-align: super; color: #2563eb;';
export const REFERENCES_STYLE = 'margin: 24px 0 0; padding-top: 12px; border-top: 1px solid #e5e7eb; font-size: 13px; line-height: 1.6; color: #666666;';
export const REFERENCES_TITLE_STYLE = 'margin: 0 0 8px; font-size: 15px; font-weight: 700; color: #2b2b2b;';
export const REFERENCE_ENTRY_STYLE = 'margin: 0 0 6px; font-size: 13px; line-height: 1.6; color: #666666; word-break: break-all;';
export const REFERENCES_TITLE = '参考链接';
