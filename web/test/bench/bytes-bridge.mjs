// Measures what a produced file costs on its way across the bridge, inside Chromium (the engine
// family of WebView2), for the compact {"$bytes": base64} form the page uses against the plain
// JSON array of numbers. Run: node test/bench/bytes-bridge.mjs [megabytes]
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { chromium } from 'playwright-core';

const megabytes = Number(process.argv[2] ?? 32);
const source = readFileSync(fileURLToPath(new URL('../../host/bytes.ts', import.meta.url)), 'utf8');
const { outputText } = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2022 } });

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const page = await browser.newPage();
const result = await page.evaluate(
  ({ code, size }) => {
    const exports = {};
    new Function('exports', code)(exports);
    const { encodeBase64, decodeBase64 } = exports;
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i++) bytes[i] = (i * 2654435761) >>> 24;
    const time = (fn, rounds = 5) => {
      const samples = [];
      for (let r = 0; r < rounds; r++) {
        const start = performance.now();
        fn();
        samples.push(performance.now() - start);
      }
      samples.sort((a, b) => a - b);
      return samples[Math.floor(rounds / 2)];
    };
    // Page → host: the message text the page hands to postMessage.
    const compactOut = time(() => JSON.stringify({ id: 1, cmd: 'save_downloaded_file', args: { bytes: { $bytes: encodeBase64(bytes) } } }));
    const arrayOut = time(() => JSON.stringify({ id: 1, cmd: 'save_downloaded_file', args: { bytes: Array.from(bytes) } }), 3);
    // Host → page: the HTTP body as it arrives, turned into bytes.
    const text = encodeBase64(bytes);
    const arrayText = JSON.stringify(Array.from(bytes));
    const compactIn = time(() => decodeBase64(text));
    const arrayIn = time(() => Uint8Array.from(JSON.parse(arrayText)), 3);
    return {
      compactOut, arrayOut, compactIn, arrayIn,
      compactChars: JSON.stringify({ $bytes: text }).length,
      arrayChars: arrayText.length,
      nativeBase64: typeof Uint8Array.fromBase64 === 'function',
    };
  },
  { code: outputText, size: megabytes * 1024 * 1024 },
);
await browser.close();

const ms = (v) => `${v.toFixed(1)} ms`;
console.log(`${megabytes} MiB file, Chromium ${browser.version()}, native base64: ${result.nativeBase64}`);
console.log(`page → host  compact ${ms(result.compactOut)}  array ${ms(result.arrayOut)}  ratio ${(result.arrayOut / result.compactOut).toFixed(1)}×`);
console.log(`host → page  compact ${ms(result.compactIn)}  array ${ms(result.arrayIn)}  ratio ${(result.arrayIn / result.compactIn).toFixed(1)}×`);
console.log(`message size compact ${(result.compactChars / 2 ** 20).toFixed(1)} MiB  array ${(result.arrayChars / 2 ** 20).toFixed(1)} MiB`);
