import { afterEach, describe, expect, it, vi } from 'vitest';
import { ChunkMarkupCache } from '../ui/preview/chunk-cache';
import { PreviewSession } from '../ui/preview/preview-session';
import { renderPreviewMarkup } from '../ui/preview/render-preview';
import { buildRichText } from '../ui/wechat/build-rich-text';
import { copyPreviewForWeChat, copyRichText } from '../ui/wechat/copy-rich-text';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** A stand-in for the web view's copy command: fires "copy" with a data store, as browsers do. */
function fakeCopyCommand(result: boolean) {
  const store = new Map<string, string>();
  if (!('execCommand' in document)) {
    Object.defineProperty(document, 'execCommand', { value: () => false, configurable: true, writable: true });
  }
  const exec = vi.spyOn(document, 'execCommand').mockImplementation((command: string) => {
    if (command !== 'copy') return false;
    const event = new Event('copy', { cancelable: true }) as ClipboardEvent;
    Object.defineProperty(event, 'clipboardData', { value: { setData: (type: string, value: string) => store.set(type, value) } });
    document.dispatchEvent(event);
    return result && event.defaultPrevented;
  });
  return { store, exec };
}

async function blobText(blob: Blob): Promise<string> {
  return new Response(blob).text();
}

describe('copyRichText', () => {
  it('writes html and plain text through the asynchronous clipboard', async () => {
    const written: Record<string, Blob>[] = [];
    class FakeItem {
      constructor(readonly items: Record<string, Blob>) {
        written.push(items);
      }
    }
    vi.stubGlobal('ClipboardItem', FakeItem);
    const write = vi.fn().mockResolvedValue(undefined);
    vi.stubGlobal('navigator', { clipboard: { write } });
    const { exec } = fakeCopyCommand(true);

    await copyRichText('<section><p>a &amp; <b>b</b></p></section>');

    expect(write).toHaveBeenCalledTimes(1);
    expect(await blobText(written[0]!['text/html']!)).toBe('<section><p>a &amp; <b>b</b></p></section>');
    expect(await blobText(written[0]!['text/plain']!)).toBe('a &amp; b');
    expect(exec).not.toHaveBeenCalled();
  });

  it('falls back to a one-shot copy handler when there is no asynchronous clipboard', async () => {
    vi.stubGlobal('navigator', {});
    const { store, exec } = fakeCopyCommand(true);
    await copyRichText('<p>x</p>');
    expect(exec).toHaveBeenCalledWith('copy');
    expect(Object.fromEntries(store)).toEqual({ 'text/html': '<p>x</p>', 'text/plain': 'x' });
    // The handler is gone afterwards: a later user copy is left alone.
    const later = new Event('copy', { cancelable: true });
    document.dispatchEvent(later);
    expect(later.defaultPrevented).toBe(false);
  });

  it('falls back when the asynchronous clipboard refuses', async () => {
    vi.stubGlobal('ClipboardItem', class {});
    vi.stubGlobal('navigator', { clipboard: { write: vi.fn().mockRejectedValue(new Error('NotAllowedError')) } });
    const { store } = fakeCopyCommand(true);
    await copyRichText('<p>y</p>');
    expect(store.get('text/html')).toBe('<p>y</p>');
  });

  it('fails with 复制失败 when the copy command reports failure', async () => {
    vi.stubGlobal('navigator', {});
    fakeCopyCommand(false);
    await expect(copyRichText('<p>z</p>')).rejects.toThrow('复制失败');
  });
});

describe('copyPreviewForWeChat', () => {
  it('fails with 复制失败 when there is no preview', async () => {
    await expect(copyPreviewForWeChat(null)).rejects.toThrow('复制失败');
  });

  it('copies the built article of a preview', async () => {
    vi.stubGlobal('navigator', {});
    const { store } = fakeCopyCommand(true);
    const preview = document.createElement('div');
    preview.className = 'md-preview';
    preview.innerHTML = '<p>Hello</p>';
    await copyPreviewForWeChat(preview);
    expect(store.get('text/html')).toMatch(/^<section style="font-size: 15px;.*<p style="margin: 0 0 16px;.*">Hello<\/p><\/section>$/);
    expect(store.get('text/plain')).toBe('Hello');
  });

  it('copies the whole answer, highlighted, while the preview is still filling in', async () => {
    vi.stubGlobal('navigator', {});
    const { store } = fakeCopyCommand(true);
    const text = Array.from({ length: 120 }, (_, i) => `Step ${i}:\n\n\`\`\`js\nconst value${i} = compute(${i});\n\`\`\``).join('\n\n');
    const root = document.createElement('div');
    root.className = 'md-preview';
    document.body.append(root);
    const session = new PreviewSession(root, text, { cache: new ChunkMarkupCache(), firstScreen: { sourceChars: 100, taskMs: 0 } });
    expect(root.hasAttribute('data-rendering')).toBe(true);

    await copyPreviewForWeChat(root);

    const whole = document.createElement('div');
    whole.className = 'md-preview';
    whole.innerHTML = renderPreviewMarkup(text);
    expect(store.get('text/html')).toBe(buildRichText(whole));
    expect(store.get('text/plain')).toContain('Step 119:');
    session.stop();
    root.remove();
  }, 60_000);
});
