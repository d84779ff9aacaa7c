import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config.ts';

// The service client against a running reference service (quorvix-service on free loopback ports).
// Run: npx vitest run --config vitest.service.config.ts   (QUORV_SERVICE_BIN names the executable).
export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      environment: 'node',
      include: ['test/service/**/*.test.ts'],
      testTimeout: 60_000,
      hookTimeout: 60_000,
    },
  }),
);
