import { defineConfig } from 'vite';
import preact from '@preact/preset-vite';

// The bundle is embedded in the host executable and served from the program's own scheme,
// so every asset path is relative and nothing is inlined as a data: address.
export default defineConfig({
  plugins: [preact()],
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    target: 'es2022',
    chunkSizeWarningLimit: 4096,
  },
});
