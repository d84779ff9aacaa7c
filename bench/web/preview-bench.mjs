// Preview and rich-text benchmark: builds the preview test page, opens it in headless Chromium and
// times, inside the page, the preview of a long answer (normalisation, markdown-it, KaTeX,
// highlight.js, insertion into the page with style and layout) and the WeChat rich-text build, and
// the whole WeChat article (formulas typeset as SVG by MathJax) against the preview's own render.
// Mermaid is excluded: diagrams are drawn after the preview, one by one.
// Usage (from web/): npm run bench [-- sizeKB ...]   default sizes: 200 KB and 1 MB
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const web = fileURLToPath(new URL('../../web/', import.meta.url));
const require = createRequire(web + 'package.json');
const { chromium } = require('playwright-core');

const build = spawnSync(web + 'node_modules/.bin/vite', ['build', '--config', 'e2e/vite.harness.config.ts', '--logLevel', 'warn'], {
  cwd: web,
  stdio: 'inherit',
});
if (build.status !== 0) process.exit(build.status ?? 1);

// The test page's own loopback server (compiled on the fly by Node's type stripping is not
// available on Node 20, so a tiny static server is inlined here).
const { createServer } = await import('node:http');
const { createReadStream, statSync } = await import('node:fs');
const { join, normalize, extname, sep } = await import('node:path');
const root = normalize(web + 'e2e/.harness' + sep);
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff', '.ttf': 'font/ttf' };
const server = createServer((req, res) => {
  const file = normalize(join(root, decodeURIComponent(new URL(req.url, 'http://x').pathname)));
  try {
    if (!file.startsWith(root) || !statSync(file).isFile()) throw new Error();
  } catch {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
  createReadStream(file).pipe(res);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const page = await browser.newPage({ viewport: { width: 800, height: 900 } });
  await page.route('**/*', (route) => (route.request().url().startsWith(origin + '/') ? route.continue() : route.abort()));
  await page.goto(`${origin}/preview.html`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);
  for (const kb of sizes.length ? sizes : [200, 1024]) {
    const runs = kb <= 300 ? 9 : 3;
    const figures = await page.evaluate(
      ({ kb, runs }) => {
        const text = window.harness.answerOfSize(kb * 1024);
        window.harness.measure(text, 1); // warm up the engine's compiled code
        return window.harness.measure(text, runs);
      },
      { kb, runs },
    );
    const firstScreens = [];
    for (let run = 0; run < runs; run++) {
      firstScreens.push(await page.evaluate((kb) => window.harness.firstScreen(window.harness.answerOfSize(kb * 1024)), kb));
    }
    figures.firstScreen = firstScreens.sort((a, b) => a - b)[Math.floor(runs / 2)];
    const ms = (value) => value.toFixed(1).padStart(8) + ' ms';
    const ratio = (value) => (value / figures.baselineMarkdownIt).toFixed(1).padStart(6) + 'x';
    console.log(`\nanswer of ${(figures.bytes / 1024).toFixed(0)} KB (median of ${runs} runs, Chromium ${browser.version()})`);
    console.log(`  baseline: markdown-it alone, no math or highlighting ${ms(figures.baselineMarkdownIt)}`);
    console.log(`  math-delimiter normalisation                         ${ms(figures.normalise)} ${ratio(figures.normalise)}`);
    console.log(`  preview markup, cold (no remembered formulas)        ${ms(figures.markupCold)} ${ratio(figures.markupCold)}`);
    console.log(`  preview markup, warm (formulas remembered)           ${ms(figures.markupWarm)} ${ratio(figures.markupWarm)}`);
    console.log(`  preview shown, cold, with style and layout           ${ms(figures.previewColdWithLayout)} ${ratio(figures.previewColdWithLayout)}`);
    console.log(`  first screen laid out (component, cold, sliced)        ${ms(figures.firstScreen)} ${ratio(figures.firstScreen)}`);
    console.log(`  WeChat rich-text build                               ${ms(figures.richTextBuild)} ${ratio(figures.richTextBuild)}`);

    // The copy as the user gets it, measured against the preview of the same text in the same run.
    const copy = await page.evaluate(({ kb, runs }) => window.harness.measureCopy(window.harness.answerOfSize(kb * 1024), runs), { kb, runs: Math.max(3, Math.ceil(runs / 2)) });
    const vsPreview = (value) => (value / copy.previewColdWithLayout).toFixed(1).padStart(6) + 'x preview';
    console.log(`  WeChat article with SVG formulas (${copy.formulas} formulas, article ${(copy.articleBytes / 1024 / 1024).toFixed(1)} MB)`);
    console.log(`    preview shown, cold, with style and layout (yardstick) ${ms(copy.previewColdWithLayout)}`);
    console.log(`    first article in this page (MathJax loaded then)     ${ms(copy.firstArticle)} ${vsPreview(copy.firstArticle)}`);
    console.log(`    later articles (MathJax loaded)                      ${ms(copy.article)} ${vsPreview(copy.article)}`);
  }
} finally {
  await browser.close();
  server.close();
}
