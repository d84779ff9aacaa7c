import { expect, it } from 'vitest';
import { warmUpPreview } from '../ui/preview/warm-up';

it('warms the renderers up a piece per idle task, each task asking for the next', () => {
  const waiting: (() => void)[] = [];
  warmUpPreview((callback) => waiting.push(callback));
  let tasks = 0;
  for (let task = waiting.shift(); task; task = waiting.shift()) {
    task();
    tasks++;
    expect(waiting.length).toBeLessThanOrEqual(1);
  }
  // Markdown, inline and display math, and each highlighted language: none of it in one long task.
  expect(tasks).toBeGreaterThanOrEqual(9);
});
