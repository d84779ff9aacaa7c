/**
 * Images in pasted answers could be tracking pixels or requests to local services, and the preview
 * must not fetch anything the text names. Embedded raster images (data: addresses, which load
 * nothing) are drawn; any other address is shown as a labelled placeholder that keeps the address,
 * so the rich-text copy can still hand it to the article editor.
 */
import { escapeHtml } from './highlight-code';

const EMBEDDED_RASTER = /^data:image\/(?:png|jpe?g|gif|webp);/i;

export function imageMarkup(src: string, alt: string, title: string | null): string {
  const titleAttr = title ? ` title="${escapeHtml(title)}"` : '';
  if (EMBEDDED_RASTER.test(src)) return `<img src="${escapeHtml(src)}" alt="${escapeHtml(alt)}"${titleAttr}>`;
  const label = alt.trim() || src;
  return `<span class="md-image-remote" data-src="${escapeHtml(src)}" title="${escapeHtml(title ?? src)}">${escapeHtml(label)}</span>`;
}
