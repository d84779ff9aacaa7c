/**
 * What the deferred preview loads in one go: the component and its warm-up, with the Markdown,
 * math and highlighting engines and the preview's styles behind them.
 */
export { MarkdownPreview } from './MarkdownPreview';
export { warmUpPreview } from './warm-up';
