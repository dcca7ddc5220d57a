// The metrics as Prometheus takes them: `promtool check metrics` on what
// /metrics answers, and a real Prometheus server (Debian's) on a loopback
// port scraping a zqpctl serve of its own with its access token, as the
// documented configuration does, queried through its HTTP API for a series of
// each device, before and after a change. The scrape configuration
// and the alert rule docs/serve.md gives are checked by promtool, the rule
// with a unit test of its own (alerts.test.yml).
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { change, freePort, remove, serve, tempFolder, until } from './lib.mjs';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const docs = join(here, '..', '..', 'docs', 'serve');

let folder;
let service;

before(async () => {
  folder = tempFolder('prometheus');
  service = await serve({ stateDir: join(folder, 'state'), tokenFile: join(folder, 'token') });
});

after(async () => {
  if (service) assert.equal(await service.stop(), 130, service.stderr());
  remove(folder);
});

// promtool reads the metrics from its standard input.
function promtoolCheckMetrics(text) {
  return new Promise((resolve) => {
    const p = spawn('promtool', ['check', 'metrics'], { stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    p.stdout.on('data', (d) => { out += d; });
    p.stderr.on('data', (d) => { out += d; });
    p.on('exit', (code) => resolve({ code, out }));
    p.stdin.end(text);
  });
}

test('promtool finds nothing to say of the metrics', async () => {
  const text = await (await fetch(service.url + '/metrics', { headers: service.auth })).text();
  const { code, out } = await promtoolCheckMetrics(text);
  assert.equal(code, 0, out);
  assert.equal(out.trim(), '');
});

test('the documented scrape configuration and alert rule pass promtool', async () => {
  // The token file it names is the Prometheus machine's.
  await run('promtool', ['check', 'config', '--syntax-only', join(docs, 'prometheus.yml')]);
  await run('promtool', ['check', 'rules', join(docs, 'alerts.yml')]);
  // The alert fires after 10 s without a signal, and not before.
  await run('promtool', ['test', 'rules', join(here, 'alerts.test.yml')], { cwd: here });
});

test('a real Prometheus scrapes a series of each device, before and after a change', async () => {
  const port = await freePort();
  const config = join(folder, 'prometheus.yml');
  writeFileSync(config, [
    'global:',
    '  scrape_interval: 1s',
    'scrape_configs:',
    '  - job_name: zqpctl',
    '    authorization:',
    '      type: Bearer',
    `      credentials_file: ${join(folder, 'token')}`,
    '    static_configs:',
    `      - targets: ["127.0.0.1:${service.port}"]`,
    '',
  ].join('\n'));
  const prometheus = spawn('prometheus', [
    `--config.file=${config}`, `--storage.tsdb.path=${join(folder, 'tsdb')}`,
    `--web.listen-address=127.0.0.1:${port}`, '--log.level=warn',
  ], { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  prometheus.stderr.on('data', (d) => { log += d; });
  const ended = new Promise((resolve) => prometheus.on('exit', resolve));
  try {
    const query = async (q) => {
      const r = await fetch(`http://127.0.0.1:${port}/api/v1/query?query=${encodeURIComponent(q)}`)
        .catch(() => null);
      if (!r || !r.ok) return [];
      return (await r.json()).data.result;
    };
    const present = await until('a series of each device', async () => {
      const result = await query('zqp_signal_present');
      return result.length === 4 ? result : null;
    }, 60000).catch((e) => { throw new Error(e.message + '\n' + log); });
    const byDevice = Object.fromEntries(present.map((s) => [s.metric.device, s]));
    assert.deepEqual(Object.keys(byDevice).sort(), ['sim:cvbs', 'sim:hd', 'sim:usb', 'sim:zal']);
    assert.equal(byDevice['sim:hd'].metric.family, 'HD');
    assert.equal(byDevice['sim:hd'].metric.name, 'simulated HD capture card with an HDMI input');
    assert.equal(byDevice['sim:hd'].value[1], '1');
    assert.equal((await query('zqp_signal_width{device="sim:hd"}'))[0].value[1], '1920');

    const r = await change(service, 'PUT', '/api/devices/sim:hd/signal', '{"signal": "none"}');
    assert.equal(r.status, 200);
    await until('the lost signal in Prometheus', async () => {
      const s = await query('zqp_signal_present{device="sim:hd"} == 0');
      return s.length === 1;
    }, 30000);
    assert.equal((await query('zqp_signal_width{device="sim:hd"}'))[0].value[1], '0');
    // The other devices go on as they were.
    assert.equal((await query('zqp_signal_present{device="sim:zal"}'))[0].value[1], '1');
    assert.equal((await query('up{job="zqpctl"}'))[0].value[1], '1');
  } finally {
    prometheus.kill('SIGTERM');
    await ended;
  }
});
