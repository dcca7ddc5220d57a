// The control panel in Debian's Chromium, headless, driven by playwright-core
// against a zqpctl serve of its own: the device list, a slider that changes
// the device (as a separate zqpctl get reads it), a signal change made by
// another process shown without a reload, an EDID upload refused for its
// checksum, an upgrade with its progress to the end, and the preview, not
// blank and changing with brightness. Screenshots go to ARTIFACTS.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';

import { chromium } from 'playwright-core';

import { change, remove, serve, tempFolder, until, zqpctlJson } from './lib.mjs';

const run = promisify(execFile);
const artifacts = process.env.ARTIFACTS || tempFolder('artifacts');
mkdirSync(artifacts, { recursive: true });

let folder;
let service;
let browser;
let page;

async function chromiumPath() {
  const { stdout } = await run('sh', ['-c', 'command -v chromium']);
  return stdout.trim();
}

async function shot(name) {
  await page.screenshot({ path: join(artifacts, name + '.png'), fullPage: true });
}

before(async () => {
  folder = tempFolder('panel');
  service = await serve({ stateDir: join(folder, 'state') });
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  // A fresh profile (--user-data-dir) of its own.
  browser = await chromium.launchPersistentContext(join(folder, 'profile'), {
    executablePath: await chromiumPath(), args, headless: true,
    viewport: { width: 1400, height: 1000 },
  });
  page = await browser.newPage();
  page.on('pageerror', (e) => { throw e; });
  await page.goto(service.url + '/');
});

after(async () => {
  if (page) await shot('last');
  if (browser) await browser.close();
  if (service) assert.equal(await service.stop(), 130, service.stderr());
  remove(folder);
});

test('the device list shows every device', async () => {
  for (const id of ['sim:cvbs', 'sim:hd', 'sim:zal', 'sim:usb']) {
    await page.locator(`#devices button[data-device="${id}"]`).waitFor();
  }
  await page.locator('#devices button[data-device="sim:hd"]').click();
  await page.locator('#device-name', { hasText: 'sim:hd' }).waitFor();
  await page.locator('#live.on').waitFor();
  await page.locator('[data-control="sampling_phase"].inactive').waitFor();
  await page.locator('#edid', { hasText: 'ZQP' }).waitFor();
  await page.locator('#infoframes caption', { hasText: 'AVI' }).waitFor();
  await shot('devices');
});

test('a slider changes the device, as a separate zqpctl get reads it', async () => {
  const slider = page.locator('[data-control="brightness"] input[type="range"]');
  await slider.fill('40');
  await page.locator('#controls-message', { hasText: 'brightness is 40' }).waitFor();
  const read = await zqpctlJson(service.env, 'get', '-d', 'sim:hd', 'brightness');
  assert.equal(read.controls[0].value, 40);
  await shot('slider');
});

test('a signal change made by another process shows without a reload', async () => {
  await page.evaluate(() => { window.notReloaded = true; });
  await page.locator('#signal-text', { hasText: '1920×1080' }).waitFor();
  // Another process: a script calling the API as any client would.
  const script = `
    const url = ${JSON.stringify(service.url)};
    const s = await (await fetch(url + '/api/session')).json();
    const r = await fetch(url + '/api/devices/sim:hd/signal', { method: 'PUT',
      headers: { 'X-Session-Token': s.session_token }, body: '{"signal": "720p50"}' });
    if (!r.ok) process.exit(1);`;
  await run(process.execPath, ['--input-type=module', '-e', script]);
  await page.locator('#signal-text', { hasText: '1280×720' }).waitFor();
  assert.equal(await page.evaluate(() => window.notReloaded), true);
  await shot('signal');
});

test('an EDID upload with a bad checksum is refused', async () => {
  const edid = Buffer.from(await (await fetch(service.url + '/api/devices/sim:hd/edid.bin')).arrayBuffer());
  assert.equal(edid.length, 256);
  edid[127] ^= 0x55;
  const file = join(folder, 'bad-checksum.bin');
  writeFileSync(file, edid);
  await page.setInputFiles('#edid-file', file);
  await page.locator('#edid-message.bad', { hasText: /Refused: .*checksum/ }).waitFor();
  // The device presents the EDID it had.
  const now = await zqpctlJson(service.env, 'edid', 'get', '-d', 'sim:hd');
  assert.equal(now.valid, true);
  await shot('edid-refused');
});

test('an upgrade shows its progress to the end', async () => {
  const backup = await change(service, 'POST', '/api/devices/sim:hd/firmware/backup');
  assert.equal(backup.status, 200);
  const image = join(folder, 'image.zfb');
  writeFileSync(image, Buffer.from(await backup.arrayBuffer()));
  // Every stage and percentage the page shows, as it shows them.
  await page.evaluate(() => {
    window.stages = [];
    new MutationObserver(() => window.stages.push(document.getElementById('stage').textContent))
      .observe(document.getElementById('stage'), { childList: true, characterData: true, subtree: true });
  });
  await page.setInputFiles('#upgrade-file', image);
  await page.locator('#upgrade').click();
  await page.locator('#confirm[open]').waitFor();
  await shot('upgrade-confirm');
  await page.locator('#confirm-upgrade').click();
  await page.locator('#job-message.good', { hasText: 'upgrade completed' }).waitFor({ timeout: 60000 });
  assert.equal(await page.locator('#progress').evaluate((p) => p.value), 100);
  const stages = await page.evaluate(() => window.stages);
  assert.ok(stages.some((s) => /programming ([1-9]|[1-9][0-9])%/.test(s)), stages.join(' | '));
  assert.ok(stages.some((s) => /verifying/.test(s)), stages.join(' | '));
  assert.match(stages.at(-1), /done/);
  await shot('upgrade-done');
});

// The mean and the spread of the preview's luma.
async function previewLuma() {
  return page.locator('#preview').evaluate(async (img) => {
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    let sum = 0;
    let squares = 0;
    const n = d.length / 4;
    for (let i = 0; i < d.length; i += 4) {
      const y = 0.299 * d[i] + 0.587 * d[i + 1] + 0.114 * d[i + 2];
      sum += y;
      squares += y * y;
    }
    const mean = sum / n;
    return { mean, spread: Math.sqrt(squares / n - mean * mean), src: img.src, width: c.width };
  });
}

test('the preview is not blank and changes with brightness', async () => {
  const first = await until('a preview', async () => {
    const l = await previewLuma().catch(() => null);
    return l && l.width > 0 ? l : null;
  });
  assert.ok(first.spread > 30, `a blank picture: ${JSON.stringify(first)}`);
  await shot('panel');  // the one docs/serve.md shows
  // Refreshed a few times a second.
  await until('another preview', async () => (await previewLuma()).src !== first.src, 5000);
  const slider = page.locator('[data-control="brightness"] input[type="range"]');
  await slider.fill('120');
  await page.locator('#controls-message', { hasText: 'brightness is 120' }).waitFor();
  const brighter = await until('a brighter preview', async () => {
    const l = await previewLuma();
    return l.mean > first.mean + 20 ? l : null;
  });
  assert.ok(brighter.spread > 10);
  await shot('preview-brighter');
});
