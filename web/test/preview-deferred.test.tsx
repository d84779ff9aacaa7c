import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferredModule } from '../ui/deferred';
import { DeferredPreview, preparePreview, type PreviewCode } from '../ui/preview/DeferredPreview';

/** The real preview code, landing only when the test says so. */
function heldPreviewCode() {
  let release!: () => void;
  const landed = new Promise<void>((resolve) => (release = resolve));
  const loader = vi.fn(async () => {
    await landed;
    return import('../ui/preview/preview-chunk');
  });
  return { code: deferredModule<PreviewCode>(loader), release, loader };
}

describe('deferred preview', () => {
  afterEach(cleanup);

  it('keeps a busy, empty area while the code loads and previews the latest text when it lands', async () => {
    const held = heldPreviewCode();
    const { rerender, container } = render(<DeferredPreview code={held.code} text="**第一版**" />);
    rerender(<DeferredPreview code={held.code} text={'**第二版**\n\n$x^2$'} />);
    expect(container.querySelector('[aria-busy="true"]')).toBeTruthy();
    expect(container.querySelector('.md-preview')).toBeNull(); // the WeChat copy finds nothing to copy yet

    held.release();
    await waitFor(() => expect(container.querySelector('.md-preview strong')?.textContent).toBe('第二版'), { timeout: 10_000 });
    expect(container.querySelector('.md-preview .katex')).toBeTruthy();
    expect(container.textContent).not.toContain('第一版');
    expect(container.querySelector('[aria-busy="true"]')).toBeNull();
    expect(held.loader).toHaveBeenCalledTimes(1);
  });

  it('shows the text as it is when the code cannot load, and previews it after a retry', async () => {
    const loader = vi
      .fn<() => Promise<PreviewCode>>()
      .mockRejectedValueOnce(new Error('chunk missing'))
      .mockImplementation(() => import('../ui/preview/preview-chunk'));
    const code = deferredModule(loader);
    const { container } = render(<DeferredPreview code={code} text={'# 标题\n\n正文'} />);
    expect(await screen.findByRole('alert')).toBeTruthy();
    expect(container.querySelector('pre')?.textContent).toBe('# 标题\n\n正文');

    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    await waitFor(() => expect(container.querySelector('.md-preview h1')?.textContent).toBe('标题'), { timeout: 10_000 });
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('preparing the preview', () => {
  it('warms up only once the code has landed, and once however often it is asked', async () => {
    let release!: () => void;
    const landed = new Promise<void>((resolve) => (release = resolve));
    const warmUpPreview = vi.fn();
    const code = deferredModule(async () => {
      await landed;
      return { MarkdownPreview: () => null, warmUpPreview } as unknown as PreviewCode;
    });
    const first = preparePreview(code);
    const second = preparePreview(code);
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 5));
    });
    expect(warmUpPreview).not.toHaveBeenCalled();
    release();
    await Promise.all([first, second]);
    await preparePreview(code);
    expect(warmUpPreview).toHaveBeenCalledTimes(1);
  });

  it('a failed load is tried again by the next call', async () => {
    const warmUpPreview = vi.fn();
    const loader = vi
      .fn<() => Promise<PreviewCode>>()
      .mockRejectedValueOnce(new Error('chunk missing'))
      .mockResolvedValue({ MarkdownPreview: () => null, warmUpPreview } as unknown as PreviewCode);
    const code = deferredModule(loader);
    await expect(preparePreview(code)).rejects.toThrow('chunk missing');
    await preparePreview(code);
    expect(warmUpPreview).toHaveBeenCalledTimes(1);
  });
});
