import { fileURLToPath } from 'node:url';
import { defineConfig, mergeConfig } from 'vite';
import baseConfig from '../vite.config.ts';

// The test pages are built exactly like the program's page (same plugins, relative assets, fonts as
// files), from the harness folder into e2e/.harness.
const here = fileURLToPath(new URL('.', import.meta.url));

export default mergeConfig(
  baseConfig,
  defineConfig({
    root: `${here}harness`,
    build: {
      outDir: `${here}.harness`,
      emptyOutDir: true,
      rollupOptions: { input: { preview: `${here}harness/preview.html` } },
    },
  }),
);
