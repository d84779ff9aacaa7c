// Progressive preview benchmark: in headless Chromium, renders a math-heavy answer of 200 KB and
// one of 5 MB the way the preview component does, and each beside the baseline of the same run,
// the whole document rendered and inserted at once. Reports the time until the first screen is
// painted, the longest task while the rest fills in (PerformanceObserver "longtask": tasks of 50 ms
// or more), the time until the whole preview is in and finished, and how long keys typed into a
// text field meanwhile waited; then the re-render after an edit of one paragraph, in place and
// after the editor (a new preview of the edited text, the chunk cache warm).
// Mermaid is excluded (the answers hold no diagrams; diagrams are drawn after, one at a time).
// Usage (from web/): node ../bench/web/progressive-preview-bench.mjs [sizeKB ...]   default: 200 5120
// With PREVIEW_PROFILE=trace.json, the progressive render of the largest size is also run once traced,
// with the sampling profiler on: the trace is written to that file (DevTools opens it), and
// each task of 50 ms or more is listed with where its time went (see profile-tasks.mjs); nothing
// else is measured then. Trace one size at a time.
import { createServer } from 'node:http';
import { createReadStream, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const web = fileURLToPath(new URL('../../web/', import.meta.url));
const require = createRequire(web + 'package.json');
const { chromium } = require('playwright-core');

// The benchmark page is built like the program's page (web/vite.config.ts: same plugins, fonts as
// files), from harness/ into a folder of this run's own.
const out = `${here}.harness-${process.pid}`;
const vite = await import(require.resolve('vite'));
const { config: pageConfig } = await vite.loadConfigFromFile({ command: 'build', mode: 'production' }, web + 'vite.config.ts');
await vite.build(
  vite.mergeConfig(pageConfig, {
    configFile: false,
    root: `${here}harness`,
    logLevel: 'warn',
    // Profiled, functions keep their names.
    build: { minify: process.env.PREVIEW_PROFILE ? false : undefined, outDir: out, emptyOutDir: true, rollupOptions: { input: { progressive: `${here}harness/progressive.html` } } },
  }),
);

const root = normalize(out + sep);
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
  // --expose-gc: each run starts after a full garbage collection, so the previous run's page is
  // not collected in the middle of the next one.
  args: ['--js-flags=--expose-gc', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

const { profileTasks } = await import(`${here}profile-tasks.mjs`);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => value.toFixed(0).padStart(7) + ' ms';

/** Runs `measure` `runs` times; each figure is the median over the runs. */
async function medianOf(runs, measure) {
  const all = [];
  for (let run = 0; run < runs; run++) all.push(await measure());
  return Object.fromEntries(Object.keys(all[0]).map((key) => [key, median(all.map((figures) => figures[key]))]));
}

/** One render with keys typed into the text field while it runs. */
async function withTyping(page, render) {
  await page.evaluate(() => window.bench.focusEditor());
  const figures = page.evaluate(render.fn, render.arg);
  // Keys typed while the page collects the previous render's garbage would measure that instead.
  await page.waitForFunction(() => window.bench.aboutToRender(), null, { polling: 10 });
  await page.keyboard.type('typing while the preview fills in', { delay: 40 });
  return figures;
}

function row(label, figures, baseline) {
  const ratio = (key) => (baseline ? `  (${(figures[key] / Math.max(baseline[key], 0.1)).toFixed(2)}x)` : '');
  const longest =
    figures.tasksOver50 === 0
      ? '   none ≥ 50 ms'
      : `${ms(figures.longestTaskMs)} (${figures.tasksOver50} task${figures.tasksOver50 > 1 ? 's' : ''} ≥ 50 ms; the longest at +${figures.longestTaskAtMs.toFixed(0)} ms)`;
  console.log(`  ${label.padEnd(34)} first screen ${ms(figures.firstScreenMs)}${ratio('firstScreenMs')}`);
  console.log(`  ${''.padEnd(34)} whole        ${ms(figures.wholeMs)}${ratio('wholeMs')}`);
  console.log(`  ${''.padEnd(34)} longest task ${longest}`);
  if (figures.keys > 0) console.log(`  ${''.padEnd(34)} key waited   ${ms(figures.keyDelayMaxMs)} at most (${figures.keys} keys)`);
  const skipped = figures.sections > 0 ? `in ${figures.sections} sections skipped far from the view` : 'each skipped on its own far from the view';
  console.log(`  ${''.padEnd(34)} blocks       ${String(figures.blocks).padStart(7)}    ${skipped}`);
}

try {
  const page = await browser.newPage({ viewport: { width: 800, height: 900 } });
  await page.route('**/*', (route) => (route.request().url().startsWith(origin + '/') ? route.continue() : route.abort()));
  await page.goto(`${origin}/progressive.html`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  console.log(`Chromium ${browser.version()}; baseline: the whole document rendered and inserted at once, same page, same run`);

  const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);
  for (const kb of sizes.length ? sizes : [200, 5120]) {
    const runs = kb <= 300 ? 5 : 1;
    // Warm up the engine's compiled code on this text.
    await page.evaluate(async (kb) => {
      const text = window.bench.answerOfSize(Math.min(kb, 300) * 1024);
      await window.bench.wholeDocument(text);
      await window.bench.progressive(text);
    }, kb);

    if (process.env.PREVIEW_PROFILE) {
      const figures = await profileTasks(browser, page, process.env.PREVIEW_PROFILE, () =>
        withTyping(page, { fn: (kb) => window.bench.progressive(window.bench.answerOfSize(kb * 1024)), arg: kb }),
      );
      row('progressive preview, traced', figures);
      continue;
    }

    const bytes = await page.evaluate((kb) => new TextEncoder().encode(window.bench.answerOfSize(kb * 1024)).length, kb);
    console.log(`\nanswer of ${(bytes / 1024).toFixed(0)} KB, cold caches (median of ${runs} run${runs > 1 ? 's' : ''})`);
    const baseline = await medianOf(runs, () =>
      withTyping(page, { fn: (kb) => window.bench.wholeDocument(window.bench.answerOfSize(kb * 1024)), arg: kb }),
    );
    const progressive = await medianOf(runs, () =>
      withTyping(page, { fn: (kb) => window.bench.progressive(window.bench.answerOfSize(kb * 1024)), arg: kb }),
    );
    row('baseline: whole document at once', baseline);
    row('progressive preview', progressive, baseline);

    if (kb > 300) continue;
    // An edit of one paragraph in the middle: formulas and code are remembered in both cases.
    const edit = await medianOf(runs, async () =>
      page.evaluate(async (kb) => {
        const text = window.bench.answerOfSize(kb * 1024);
        const edited = window.bench.editedInTheMiddle(text);
        await window.bench.progressive(text);
        const baseline = await window.bench.wholeDocument(edited, true);
        await window.bench.progressive(text);
        const inPlace = await window.bench.progressive(edited, { warm: true, edit: true });
        await window.bench.progressive(text);
        const remounted = await window.bench.progressive(edited, { warm: true });
        return {
          baselineWhole: baseline.wholeMs,
          inPlaceFirst: inPlace.firstScreenMs,
          inPlaceWhole: inPlace.wholeMs,
          remountedFirst: remounted.firstScreenMs,
          remountedWhole: remounted.wholeMs,
        };
      }, kb),
    );
    console.log(`\n  after an edit of one paragraph (median of ${runs} runs)`);
    console.log(`  baseline: whole document at once      whole        ${ms(edit.baselineWhole)}`);
    const ratio = (value) => `  (${(value / edit.baselineWhole).toFixed(2)}x)`;
    console.log(`  in place (preview shown, text changed) first screen ${ms(edit.inPlaceFirst)}${ratio(edit.inPlaceFirst)}`);
    console.log(`  ${''.padEnd(38)} whole        ${ms(edit.inPlaceWhole)}${ratio(edit.inPlaceWhole)}`);
    console.log(`  new preview after the editor           first screen ${ms(edit.remountedFirst)}${ratio(edit.remountedFirst)}`);
    console.log(`  ${''.padEnd(38)} whole        ${ms(edit.remountedWhole)}${ratio(edit.remountedWhole)}`);
  }
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
