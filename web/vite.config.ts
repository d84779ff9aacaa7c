import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import preact from '@preact/preset-vite';

const configDir = fileURLToPath(new URL('../config/', import.meta.url));

// The service the program talks to is fixed at build time: QUORV_SERVICE_PROFILE names one of
// config/service.<profile>.json ("loopback" for development and tests, "maker" for releases).
// The host is built from the same file, so both halves agree on the origin and the file hosts.
function serviceProfile(): unknown {
  const profile = process.env.QUORV_SERVICE_PROFILE?.trim() || 'loopback';
  if (!/^[a-z0-9_-]+$/i.test(profile)) throw new Error(`bad QUORV_SERVICE_PROFILE: ${profile}`);
  return JSON.parse(readFileSync(`${configDir}service.${profile}.json`, 'utf8'));
}

// The bundle is embedded in the host executable and served from the program's own scheme,
// so every asset path is relative and nothing is inlined as a data: address.
export default defineConfig({
  plugins: [preact()],
  base: './',
  define: {
    __QUORV_SERVICE__: JSON.stringify(serviceProfile()),
  },
  server: {
    fs: { allow: ['..'] },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    target: 'es2022',
    chunkSizeWarningLimit: 4096,
  },
});
