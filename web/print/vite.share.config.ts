import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

// The script the service runs inside rendered share pages to read their conversation: one
// self-contained file (share-extract.js) put next to the print page, built after it.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  build: {
    outDir: process.env.QUORV_PRINT_OUT || fileURLToPath(new URL('../dist-print', import.meta.url)),
    emptyOutDir: false,
    target: 'es2022',
    lib: {
      entry: fileURLToPath(new URL('./share/extract-share.ts', import.meta.url)),
      formats: ['iife'],
      name: 'quorvixShareExtract',
      fileName: () => 'share-extract.js',
    },
  },
});
