import { fileURLToPath } from 'node:url';
import type { TestProject } from 'vitest/node';
import { serveFolder } from './serve';

declare module 'vitest' {
  export interface ProvidedContext {
    harnessOrigin: string;
  }
}

export default async function setup(project: TestProject) {
  const server = await serveFolder(fileURLToPath(new URL('./.harness', import.meta.url)));
  project.provide('harnessOrigin', server.origin);
  return () => server.close();
}
