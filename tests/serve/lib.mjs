// What the browser and Prometheus tests share: a zqpctl serve of their own
// (ZQPCTL names the program) on a free loopback port, with a state folder of
// its own, and separate zqpctl runs on the same devices.
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const zqpctl = process.env.ZQPCTL;
if (!zqpctl) throw new Error('ZQPCTL names no zqpctl program');

export function tempFolder(name) {
  return mkdtempSync(join(tmpdir(), `zqpctl-${name}-`));
}

// A zqpctl serve until stop(): its URL, port and session token.
// With `tokenFile`, the service asks for the access token in it, and the
// calls below send it.
export async function serve({ stateDir, args = [], tokenFile }) {
  if (tokenFile) args = [...args, '--token-file', tokenFile];
  const env = { ...process.env, ZQP_SIM_STATE_DIR: stateDir };
  const child = spawn(zqpctl, ['--json', 'serve', '--listen', '127.0.0.1:0', '--poll', '50', ...args],
    { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const first = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(JSON.parse(out.slice(0, out.indexOf('\n'))));
    });
    child.on('exit', (code) => reject(new Error(`zqpctl serve ended with ${code}: ${err}`)));
  });
  const url = `http://127.0.0.1:${first.port}`;
  const auth = tokenFile
    ? { Authorization: 'Bearer ' + readFileSync(tokenFile, 'utf8').trim() } : {};
  const session = await (await fetch(url + '/api/session', { headers: auth })).json();
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return {
    url,
    port: first.port,
    token: session.session_token,
    auth,
    env,
    // Ctrl-C: the exit status (130).
    async stop() {
      child.kill('SIGINT');
      return exited;
    },
    stderr: () => err,
  };
}

// `zqpctl --json ARGS` in a process of its own on the same state folder.
export async function zqpctlJson(env, ...args) {
  const { stdout } = await run(zqpctl, ['--json', ...args], { env });
  return JSON.parse(stdout);
}

// A change as a script makes it: the session token, then the call.
export async function change(service, method, path, body, headers = {}) {
  return fetch(service.url + path, {
    method,
    body,
    headers: { 'X-Session-Token': service.token, ...service.auth, ...headers },
  });
}

// A port nobody listens on now.
export async function freePort() {
  return new Promise((resolve) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

export async function until(what, check, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

export function remove(folder) {
  rmSync(folder, { recursive: true, force: true });
}
