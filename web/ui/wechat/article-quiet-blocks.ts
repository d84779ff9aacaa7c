/**
 * Preview pieces that rely on the preview's style sheet, made self-contained for the article:
 * "thinking" boxes (their line breaks come from `white-space: pre-wrap` in the preview) and task
 * list checkboxes (form controls, which the article editor removes).
 */
import { THINKING_STYLE } from './article-styles';

const NBSP = '\u00a0';

/** Thinking boxes become styled sections whose lines end with <br> and keep their indentation. */
export function rewriteThinkingBoxes(root: Element): void {
  const doc = root.ownerDocument;
  for (const box of Array.from(root.querySelectorAll('.md-thinking'))) {
    const section = doc.createElement('section');
    section.setAttribute('style', THINKING_STYLE);
    (box.textContent ?? '').split('\n').forEach((line, index) => {
      if (index > 0) section.append(doc.createElement('br'));
      const indent = /^[ \t]*/.exec(line)![0];
      const text = NBSP.repeat(indent.replace(/\t/g, '    ').length) + line.slice(indent.length);
      if (text !== '') section.append(text);
    });
    box.replaceWith(section);
  }
}

/** Checkboxes of task lists become the ballot-box characters, ticked or not. */
export function rewriteTaskCheckboxes(root: Element): void {
  for (const box of Array.from(root.querySelectorAll('input[type="checkbox"]'))) {
    // The renderer already put a space after the box.
    box.replaceWith(box.hasAttribute('checked') ? '☑' : '☐');
  }
  // The box is the item's marker; the list's own bullet would be a second one.
  for (const item of Array.from(root.querySelectorAll('li.task-list-item'))) {
    item.setAttribute('style', 'list-style: none;');
  }
}
