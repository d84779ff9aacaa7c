// Builds the test pages and runs the Playwright tests against them in headless Chromium.
// Usage: npm run e2e  (from web/); extra arguments go to vitest, e.g. `npm run e2e -- xss`.
// Each run builds into folders of its own, so runs started side by side do not pull pages from
// under each other.
import { spawnSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const web = fileURLToPath(new URL('..', import.meta.url));
const bin = (name) => fileURLToPath(new URL(`../node_modules/.bin/${name}`, import.meta.url));
const harnessDir = fileURLToPath(new URL(`./.harness-${process.pid}`, import.meta.url));
const appDir = fileURLToPath(new URL(`./.app-${process.pid}`, import.meta.url));

function cleanUp() {
  rmSync(harnessDir, { recursive: true, force: true });
  rmSync(appDir, { recursive: true, force: true });
}

function run(command, args, env = {}) {
  // Vite refuses to build while another build of this project runs; wait for it instead of failing.
  for (let attempt = 0; ; attempt++) {
    const result = spawnSync(command, args, {
      cwd: web,
      stdio: ['inherit', 'inherit', 'pipe'],
      env: { ...process.env, ...env },
      encoding: 'utf8',
    });
    const busy = /Found another Vite build process/.test(result.stderr ?? '');
    if (result.status === 0 || !busy || attempt >= 30) {
      process.stderr.write(result.stderr ?? '');
      if (result.status !== 0) {
        cleanUp();
        process.exit(result.status ?? 1);
      }
      return;
    }
    spawnSync('sleep', ['2']);
  }
}

run(bin('tsc'), ['-p', 'e2e/tsconfig.json']);
run(bin('vite'), ['build', '--config', 'e2e/vite.harness.config.ts', '--outDir', harnessDir, '--logLevel', 'warn']);
// The program's own page, built exactly as it is embedded, for the screen tests.
run(bin('vite'), ['build', '--outDir', appDir, '--emptyOutDir', '--logLevel', 'warn']);
try {
  run(bin('vitest'), ['run', '--config', 'e2e/vitest.e2e.config.ts', ...process.argv.slice(2)], {
    QUORV_E2E_HARNESS_DIR: harnessDir,
    QUORV_E2E_APP_DIR: appDir,
  });
} finally {
  cleanUp();
}
