import { fileURLToPath } from 'node:url';
import type { TestProject } from 'vitest/node';
import { serveFolder } from './serve';

declare module 'vitest' {
  export interface ProvidedContext {
    harnessOrigin: string;
    /** Where the program's own built page (index.html) is served. */
    appOrigin: string;
  }
}

export default async function setup(project: TestProject) {
  // run.mjs names the folders it built into; a direct vitest run uses the default ones.
  const server = await serveFolder(process.env.QUORV_E2E_HARNESS_DIR ?? fileURLToPath(new URL('./.harness', import.meta.url)));
  const app = await serveFolder(process.env.QUORV_E2E_APP_DIR ?? fileURLToPath(new URL('./.app', import.meta.url)));
  project.provide('harnessOrigin', server.origin);
  project.provide('appOrigin', app.origin);
  return async () => {
    await server.close();
    await app.close();
  };
}
