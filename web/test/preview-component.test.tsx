import { afterEach, describe, expect, it, vi } from 'vitest';
import { render, cleanup, fireEvent } from '@testing-library/preact';
import { MarkdownPreview } from '../ui/preview/MarkdownPreview';
import { copyPreviewForWeChat } from '../ui/wechat/copy-rich-text';

afterEach(cleanup);

describe('MarkdownPreview', () => {
  it('renders the text into a root with the md-preview class and follows text changes', () => {
    const { container, rerender } = render(<MarkdownPreview text={'# Title\n\n\\(x^2\\)'} />);
    const root = container.querySelector('.md-preview')!;
    expect(root.querySelector('h1')!.textContent).toBe('Title');
    expect(root.querySelector('.katex')).not.toBeNull();
    rerender(<MarkdownPreview text={'Changed *text*'} />);
    expect(root.querySelector('h1')).toBeNull();
    expect(root.querySelector('em')!.textContent).toBe('text');
  });

  it('never lets a link navigate: outside addresses go to onOpenLink, footnotes scroll', () => {
    const onOpenLink = vi.fn();
    const { container } = render(
      <MarkdownPreview text={'[site](https://example.com/a) note[^1]\n\n[^1]: Footnote.'} onOpenLink={onOpenLink} />,
    );
    const scrolled = vi.fn();
    const footnote = container.querySelector('#fn1') as HTMLElement;
    footnote.scrollIntoView = scrolled;

    const external = container.querySelector('a[href="https://example.com/a"]')!;
    expect(fireEvent.click(external)).toBe(false); // default prevented
    expect(onOpenLink).toHaveBeenCalledWith('https://example.com/a');

    const reference = container.querySelector('a[href="#fn1"]')!;
    expect(fireEvent.click(reference)).toBe(false);
    expect(scrolled).toHaveBeenCalled();
    expect(onOpenLink).toHaveBeenCalledTimes(1);
  });

  it.each([['<ms-msdt:/id>'], ['<search-ms:query=x>'], ['[doc](doc.html)'], ['<ftp://host/file>']])(
    'does not hand on the link %s',
    (text) => {
      const onOpenLink = vi.fn();
      const { container } = render(<MarkdownPreview text={text} onOpenLink={onOpenLink} />);
      const link = container.querySelector('.md-preview a')!;
      expect(fireEvent.click(link)).toBe(false);
      expect(onOpenLink).not.toHaveBeenCalled();
    },
  );

  it('fails a copy that waits for a preview removed mid-render instead of leaving it waiting', async () => {
    // Many blocks with distinct formulas: more than the first time slice can hold.
    const long = Array.from({ length: 3000 }, (_, i) => `Paragraph ${i} with $x_{${i}}^{${i}} + \\frac{${i}}{y}$.`).join('\n\n');
    const { container, unmount } = render(<MarkdownPreview text={long} />);
    const root = container.querySelector('.md-preview')!;
    expect(root.hasAttribute('data-rendering')).toBe(true);
    const copy = copyPreviewForWeChat(root);
    unmount();
    await expect(copy).rejects.toThrow('复制失败');
  });

  it('stays up on hostile and enormous input and ends complete', async () => {
    const huge = '| a | b |\n|---|---|\n' + '| $x$ | `y` |\n'.repeat(800) + '\n$$\n\\frac{\n\n' + '- a\n  '.repeat(300) + '\n\nlast words';
    const { container } = render(<MarkdownPreview text={huge} />);
    const root = container.querySelector('.md-preview')!;
    await vi.waitFor(() => expect(root.hasAttribute('data-rendering')).toBe(false), { timeout: 30_000 });
    expect(root.querySelectorAll('td').length).toBe(1600);
    expect(root.textContent).toContain('last words');
  }, 60_000);
});
