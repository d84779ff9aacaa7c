import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

// The page the conversion service prints answers with in headless Chromium. It is built into a
// folder of its own that the service serves to the browser itself, so every path is relative and
// nothing is inlined; the output folder comes from QUORV_PRINT_OUT (the build tree) or dist-print.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  build: {
    outDir: process.env.QUORV_PRINT_OUT || fileURLToPath(new URL('../dist-print', import.meta.url)),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    target: 'es2022',
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 8192,
  },
});
