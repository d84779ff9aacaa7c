// Builds the test pages and runs the Playwright tests against them in headless Chromium.
// Usage: npm run e2e  (from web/); extra arguments go to vitest, e.g. `npm run e2e -- xss`.
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const web = fileURLToPath(new URL('..', import.meta.url));
const bin = (name) => fileURLToPath(new URL(`../node_modules/.bin/${name}`, import.meta.url));

function run(command, args) {
  const result = spawnSync(command, args, { cwd: web, stdio: 'inherit' });
  if (result.status !== 0) process.exit(result.status ?? 1);
}

run(bin('tsc'), ['-p', 'e2e/tsconfig.json']);
run(bin('vite'), ['build', '--config', 'e2e/vite.harness.config.ts', '--logLevel', 'warn']);
// The program's own page, built exactly as it is embedded, for the screen tests.
run(bin('vite'), ['build', '--outDir', 'e2e/.app', '--emptyOutDir', '--logLevel', 'warn']);
run(bin('vitest'), ['run', '--config', 'e2e/vitest.e2e.config.ts', ...process.argv.slice(2)]);
