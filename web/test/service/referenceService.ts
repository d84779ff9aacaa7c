import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { FakeHost } from '../support/fakeHost';

const repository = fileURLToPath(new URL('../../../', import.meta.url));

/** QUORV_SERVICE_BIN, else the newest quorvix-service under build/. */
export function findServiceBinary(): string {
  const given = process.env.QUORV_SERVICE_BIN;
  if (given) return given;
  const buildDir = join(repository, 'build');
  const candidates = existsSync(buildDir)
    ? readdirSync(buildDir)
        .map((preset) => join(buildDir, preset, 'service', 'quorvix-service'))
        .filter((path) => existsSync(path))
        .sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs)
    : [];
  if (candidates.length === 0) {
    throw new Error('quorvix-service not found: build service/ or set QUORV_SERVICE_BIN');
  }
  return candidates[0];
}

export interface RunningService {
  origin: string;
  filesOrigin: string;
  stop(): Promise<void>;
}

/** Starts the service on free ports with a fresh data folder and waits for its "ready" line; more options may follow. */
export async function startReferenceService(extraArgs: readonly string[] = []): Promise<RunningService> {
  const dataDir = mkdtempSync(join(tmpdir(), 'quorv-service-'));
  const args = ['--data-dir', dataDir, '--port', '0', '--files-port', '0', ...extraArgs];
  const child: ChildProcess = spawn(findServiceBinary(), args, {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  child.stderr!.on('data', (chunk) => (errors += chunk));
  const ports = await new Promise<[number, number]>((resolve, reject) => {
    let out = '';
    child.stdout!.on('data', (chunk) => {
      out += chunk;
      const match = /^ready (\d+) (\d+)$/m.exec(out);
      if (match) resolve([Number(match[1]), Number(match[2])]);
    });
    child.on('exit', (code) => reject(new Error(`quorvix-service ended (${code}): ${errors}`)));
    child.on('error', reject);
  });
  return {
    origin: `http://127.0.0.1:${ports[0]}`,
    filesOrigin: `http://127.0.0.1:${ports[1]}`,
    async stop() {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await exited;
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** A fake host whose HTTP facility is real: every request goes out with fetch. */
export function hostWithRealHttp(): FakeHost {
  const fake = new FakeHost();
  fake.serve(async (request) => {
    const response = await fetch(request.url, {
      method: request.method,
      headers: request.headers,
      body: (request.bodyBytes as Uint8Array<ArrayBuffer> | null) ?? undefined,
    });
    return {
      status: response.status,
      body: new Uint8Array(await response.arrayBuffer()),
      headers: [...response.headers.entries()],
    };
  });
  return fake;
}

/** Signs a new user up through the service's JSON API; answers the token pair. */
export async function signUp(origin: string, username: string): Promise<{ access: string; refresh: string }> {
  const response = await fetch(`${origin}/v11/register`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username, password: 'correct horse battery', device_id: 'desktop_test' }),
  });
  const body = (await response.json()) as { success: boolean; message?: string; data?: { access_token: string; refresh_token: string } };
  if (!body.success || !body.data) throw new Error(`sign-up refused: ${body.message}`);
  return { access: body.data.access_token, refresh: body.data.refresh_token };
}
