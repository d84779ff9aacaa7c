import { expect, it, vi } from 'vitest';

// The warm-up is started by whoever shows the preview, after its screen has painted; loading the
// preview's code must not start it by itself (it would land on the screen's first frame).
const warmUps = vi.hoisted(() => ({ count: 0 }));
vi.mock('../ui/preview/warm-up', () => ({
  warmUpPreview: () => {
    warmUps.count += 1;
  },
}));

it('loading the preview code does not warm the renderers up by itself', async () => {
  const code = await import('../ui/preview/preview-chunk');
  await new Promise((resolve) => setTimeout(resolve, 100));
  expect(warmUps.count).toBe(0);
  code.warmUpPreview();
  expect(warmUps.count).toBe(1);
});
