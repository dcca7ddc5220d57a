// The zqpctl control panel: the service's JSON API (docs/serve.md) and its
// event stream. Every value shown is what the tool's --json verbs print.
'use strict';

const state = {
  session: '',
  devices: [],
  current: null,   // the device shown
  signals: {},     // device id -> the last signal
  controls: [],
  job: {},         // device id -> {job, stage, percent, running}
  previewTimer: 0,
  previewUrl: '',
};

const $ = (id) => document.getElementById(id);

function element(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'dataset') Object.assign(e.dataset, v);
    else if (k in e) e[k] = v;
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c);
  return e;
}

function message(id, text, good) {
  const m = $(id);
  m.textContent = text || '';
  m.className = 'message' + (text ? (good ? ' good' : ' bad') : '');
}

function errorText(doc, status) {
  if (doc && doc.error && doc.error.message) return doc.error.message;
  return 'the service answered ' + status;
}

async function api(method, path, body, headers = {}) {
  const options = { method, headers: { ...headers }, cache: 'no-store' };
  if (method !== 'GET') options.headers['X-Session-Token'] = state.session;
  if (body !== undefined) options.body = body;
  const response = await fetch(path, options);
  const type = response.headers.get('Content-Type') || '';
  const doc = type.startsWith('application/json') ? await response.json() : null;
  return { ok: response.ok, status: response.status, doc, response };
}

const devicePath = (id, what) => '/api/devices/' + encodeURIComponent(id) + '/' + what;

function definitionList(target, rows) {
  const dl = $(target);
  dl.replaceChildren();
  for (const [k, v] of rows) {
    if (v === undefined || v === null || v === '') continue;
    dl.append(element('dt', { textContent: k }), element('dd', { textContent: String(v) }));
  }
}

// --- the devices

async function loadDevices() {
  const r = await api('GET', '/api/devices');
  if (!r.ok) return;
  state.devices = r.doc.devices;
  const list = $('devices');
  list.replaceChildren();
  for (const d of state.devices) {
    const dot = element('span', { className: 'dot', dataset: { dot: d.id } });
    const button = element('button', { type: 'button', dataset: { device: d.id } }, dot,
      d.name, element('small', { textContent: d.id + ' · ' + d.family }));
    button.addEventListener('click', () => show(d.id));
    list.append(element('li', {}, button));
  }
  for (const id of Object.keys(state.signals)) markSignal(id);
  if (state.devices.length) show(state.current || state.devices[0].id);
}

function markSignal(id) {
  const dot = document.querySelector(`[data-dot="${CSS.escape(id)}"]`);
  const s = state.signals[id];
  if (dot) dot.classList.toggle('on', !!(s && s.present));
}

async function show(id) {
  state.current = id;
  for (const b of document.querySelectorAll('#devices button')) {
    b.setAttribute('aria-current', b.dataset.device === id ? 'true' : 'false');
  }
  const d = state.devices.find((x) => x.id === id);
  $('device').hidden = false;
  $('device-name').textContent = d ? `${d.name} (${d.id}, ${d.family})` : id;
  $('edid-download').href = devicePath(id, 'edid.bin');
  $('edid-download').setAttribute('download', id.replace(/[^A-Za-z0-9]/g, '-') + '-edid.bin');
  for (const m of ['controls-message', 'edid-message', 'job-message', 'backup-message']) message(m, '');
  showSignal();
  showJob();
  await Promise.all([loadInfo(), loadControls(), loadEdid(), loadInfoFrames()]);
  refreshPreview();
}

// --- signal

function showSignal() {
  const s = state.signals[state.current];
  const text = $('signal-text');
  if (!s) {
    text.textContent = '…';
    definitionList('signal', []);
    return;
  }
  if (s.error) {
    text.textContent = 'cannot be read: ' + s.error.message;
  } else if (!s.present) {
    text.textContent = 'no signal';
  } else {
    text.textContent = `${s.width}×${s.height} ${s.scan === 'interlaced' ? 'i' : 'p'} ${s.frame_rate} fps`;
  }
  definitionList('signal', [
    ['Present', s.present ? 'yes' : 'no'],
    ['Scan', s.scan],
    ['Width', s.width],
    ['Height', s.height],
    ['Frame rate', s.frame_rate],
    ['Field rate', s.field_rate],
    ['Frame duration', s.frame_duration !== undefined ? s.frame_duration + ' × 100 ns' : undefined],
  ]);
  text.classList.remove('flash');
  void text.offsetWidth;  // restart the animation
  text.classList.add('flash');
}

// --- information

async function loadInfo() {
  const id = state.current;
  const r = await api('GET', devicePath(id, 'info'));
  if (id !== state.current || !r.doc) return;
  const i = r.doc;
  const hw = i.hardware || {};
  const fw = i.firmware || {};
  definitionList('info', [
    ['Family', i.device && i.device.family],
    ['Hardware', hw.description],
    ['Bus', hw.bus],
    ['PCI id', hw.pci_id],
    ['Revision', hw.revision],
    ['Inputs', hw.inputs],
    ['Firmware', fw.version ? fw.version + (fw.date ? ' of ' + fw.date : '') : i.firmware_note],
    ['Serial number', i.serial],
    ['Features', (i.features || []).map((f) => `0x${f.id.toString(16)}=${f.value}`).join(', ')],
  ]);
}

// --- controls

const kFlipModes = ['none', 'mirrored', 'upside_down', 'rotated'];
const kHdcpContent = ['type0', 'type1'];

async function loadControls() {
  const id = state.current;
  const r = await api('GET', devicePath(id, 'controls'));
  if (id !== state.current || !r.doc) return;
  state.controls = r.doc.controls || [];
  const box = $('controls');
  box.replaceChildren();
  for (const c of state.controls) {
    if (c.name === 'hdcp_status' || c.name === 'aksv' || c.name === 'hdmi') continue;
    box.append(controlRow(c));
  }
  showHdcp();
}

function showHdcp() {
  const get = (name) => state.controls.find((c) => c.name === name);
  const status = get('hdcp_status');
  const content = get('hdcp_content');
  const aksv = get('aksv');
  const hdmi = get('hdmi');
  $('hdcp-card').hidden = !status;
  definitionList('hdcp', [
    ['Status', status && (status.value_name || status.value)],
    ['Content type', content && (content.value_name || content.value)],
    ['Source AKSV', aksv && aksv.value],
    ['HDMI properties', hdmi && (hdmi.value ? 'answered' : 'not answered')],
  ]);
}

async function setControl(name, value) {
  const r = await api('PUT', devicePath(state.current, 'controls'), JSON.stringify({ [name]: value }),
    { 'Content-Type': 'application/json' });
  const entry = r.doc && r.doc.controls && r.doc.controls.find((c) => c.name === name);
  if (!r.ok) {
    message('controls-message', name + ': ' + errorText(r.doc, r.status), false);
  } else if (entry && entry.warning) {
    message('controls-message', entry.warning, false);
  } else {
    const now = entry && entry.now ? entry.now : {};
    const shown = now.value_name !== undefined ? now.value_name : JSON.stringify(now.value);
    message('controls-message', `${name} is ${shown} (read back from the device)`, true);
  }
  await loadControls();
  refreshPreview();
}

function controlRow(c) {
  const row = element('div', { className: 'control', dataset: { control: c.name } });
  const label = element('label', { textContent: c.name.replace(/_/g, ' ') });
  row.append(label);
  const readOnly = c.access === 'read-only';
  if (c.inactive || c.error) {
    row.classList.add('inactive');
    row.append(element('span', { textContent: c.inactive ? 'inactive' : 'error' }), element('span'));
    row.append(element('span', { className: 'reason', textContent: c.inactive ? c.reason : c.error.message }));
    return row;
  }
  if (c.access === 'write-only') {
    row.append(element('span', { textContent: 'write-only' }), element('span'));
    return row;
  }
  const value = element('span', { className: 'value' });
  let input;
  const names = c.choices ? c.choices.map((x) => [x.value, x.name])
    : c.inputs ? c.inputs.map((v, k) => [v, c.input_names[k]])
      : c.name === 'flip' ? kFlipModes.map((n) => [n, n])
        : c.name === 'hdcp_content' ? kHdcpContent.map((n) => [n, n]) : null;
  if (names) {
    input = element('select', { disabled: readOnly });
    for (const [v, n] of names) input.append(element('option', { value: String(v), textContent: n }));
    input.value = String(c.name === 'flip' || c.name === 'hdcp_content' ? c.value_name : c.value);
    input.addEventListener('change', () => setControl(c.name, c.name === 'flip' || c.name === 'hdcp_content'
      ? input.value : Number(input.value)));
  } else if (c.type === 'bool') {
    input = element('input', { type: 'checkbox', checked: !!c.value, disabled: readOnly });
    input.addEventListener('change', () => setControl(c.name, input.checked));
    value.textContent = c.value ? 'on' : 'off';
  } else if (c.type === 'int' && c.min !== undefined && c.max !== undefined) {
    input = element('input', { type: 'range', min: c.min, max: c.max, step: 1, value: c.value, disabled: readOnly });
    value.textContent = c.value;
    input.addEventListener('input', () => { value.textContent = input.value; });
    input.addEventListener('change', () => setControl(c.name, Number(input.value)));
  } else if (c.type === 'rect' || c.type === 'int[6]' || c.type === 'int') {
    const parts = c.type === 'rect' ? ['left', 'top', 'width', 'height'].map((k) => c.value ? c.value[k] : '')
      : Array.isArray(c.value) ? c.value : [c.value];
    input = element('span', { className: 'fields' });
    if (parts.length > 1) row.classList.add('wide');
    const fields = parts.map((p) => element('input', { type: 'number', value: p, disabled: readOnly }));
    input.append(...fields);
    if (!readOnly) {
      const apply = element('button', { type: 'button', textContent: 'Set' });
      apply.addEventListener('click', () => setControl(c.name, fields.length === 1
        ? Number(fields[0].value) : fields.map((f) => Number(f.value))));
      input.append(apply);
    }
  } else {
    input = element('span', { textContent: JSON.stringify(c.value) });
  }
  row.append(input);
  if (!row.classList.contains('wide')) row.append(value);
  if (readOnly) row.append(element('span', { className: 'reason', textContent: 'read-only' }));
  return row;
}

// --- EDID and InfoFrames

async function loadEdid() {
  const id = state.current;
  const r = await api('GET', devicePath(id, 'edid'));
  if (id !== state.current) return;
  $('edid-card').hidden = !r.ok && r.status !== 502;
  if (!r.ok) {
    definitionList('edid', [['EDID', errorText(r.doc, r.status)]]);
    return;
  }
  const e = r.doc;
  const s = e.summary || {};
  const p = s.preferred;
  definitionList('edid', [
    ['Manufacturer', s.maker],
    ['Product', s.product !== undefined ? '0x' + s.product.toString(16).padStart(4, '0') : undefined],
    ['Serial', s.serial],
    ['Name', s.name],
    ['Made', s.year ? `week ${s.week} of ${s.year}` : undefined],
    ['Preferred timing', p ? `${p.width}×${p.height} ${p.scan} ${p.frame_rate} Hz, ${p.pixel_clock_mhz} MHz` : undefined],
    ['Extensions', s.extensions],
    ['Length', e.length + ' bytes'],
    ['Checksums', e.valid ? 'valid' : (e.problems || []).join('; ')],
  ]);
}

async function uploadEdid(file) {
  if (!file) return;
  if (file.size > 256) {
    message('edid-message', `${file.name} holds ${file.size} bytes; an EDID has at most 256`, false);
    return;
  }
  const r = await api('PUT', devicePath(state.current, 'edid'), await file.arrayBuffer(),
    { 'Content-Type': 'application/octet-stream' });
  if (r.ok) {
    message('edid-message', `${file.name} written and read back`, true);
  } else {
    message('edid-message', 'Refused: ' + errorText(r.doc, r.status), false);
  }
  loadEdid();
}

async function loadInfoFrames() {
  const id = state.current;
  const r = await api('GET', devicePath(id, 'infoframes'));
  if (id !== state.current) return;
  const box = $('infoframes');
  box.replaceChildren();
  $('infoframes-card').hidden = !r.ok;
  if (!r.ok) return;
  for (const f of r.doc.infoframes || []) {
    const table = element('table', {}, element('caption', {
      textContent: `${f.type_name || f.frame} (${f.frame})` + (f.valid === false ? ' — not valid' : ''),
    }));
    const rows = [['version', f.version], ['length', f.length], ['checksum', f.checksum], ['payload', f.payload]];
    if (f.error) rows.push(['error', f.error.message]);
    for (const [k, v] of Object.entries(f.fields || {})) rows.push([k.replace(/_/g, ' '), v]);
    for (const [k, v] of rows) {
      if (v === undefined) continue;
      table.append(element('tr', {}, element('th', { textContent: k }), element('td', { textContent: String(v) })));
    }
    box.append(table);
  }
}

// --- firmware

async function backup() {
  const id = state.current;
  message('backup-message', 'reading the flash…', true);
  const r = await api('POST', devicePath(id, 'firmware/backup'));
  if (!r.ok) {
    message('backup-message', 'Backup failed: ' + errorText(r.doc, r.status), false);
    return;
  }
  const blob = await r.response.blob();
  const a = element('a', { href: URL.createObjectURL(blob), download: id.replace(/[^A-Za-z0-9]/g, '-') + '-firmware.zfb' });
  document.body.append(a);
  a.click();
  a.remove();
  message('backup-message', `${blob.size} bytes downloaded`, true);
}

function confirmUpgrade() {
  const file = $('upgrade-file').files[0];
  if (!file) return;
  $('confirm-device').textContent = state.current;
  $('confirm-file').textContent = `${file.name} (${file.size} bytes)`;
  $('confirm').showModal();
}

async function upgrade() {
  const file = $('upgrade-file').files[0];
  const id = state.current;
  message('job-message', 'sending the image…', true);
  const r = await api('POST', devicePath(id, 'firmware/upgrade'), await file.arrayBuffer(),
    { 'Content-Type': 'application/octet-stream', 'X-Confirm': 'upgrade' });
  if (!r.ok) {
    message('job-message', 'Not started: ' + errorText(r.doc, r.status), false);
    return;
  }
  state.job[id] = { job: 'upgrade', stage: 'starting', percent: 0, running: true, mine: true };
  message('job-message', 'upgrading: the image matches the device', true);
  showJob();
}

function showJob() {
  const j = state.job[state.current];
  const running = !!(j && j.running);
  $('job').hidden = !j;
  $('abort').hidden = !running;
  $('upgrade').disabled = running || !$('upgrade-file').files.length;
  $('backup').disabled = running;
  if (!j) return;
  $('progress').value = j.stage === 'done' ? 100 : j.percent;
  $('stage').textContent = j.stage === 'done' ? `${j.job}: done` : `${j.job}: ${j.stage} ${j.percent}%`;
}

function onJobLine(d) {
  const j = state.job[d.device] || { job: d.job, stage: '', percent: 0, running: true };
  j.running = true;
  const line = d.line;
  if (line.stage) {
    j.stage = line.stage;
    j.percent = line.percent;
  }
  if (line.note) j.note = line.note;
  if (line.result) j.result = line;
  state.job[d.device] = j;
  if (d.device === state.current) {
    if (!j.mine && line.job) message('job-message', `a firmware ${d.job} started (by another page)`, true);
    showJob();
  }
}

function onJobEnd(d) {
  const j = state.job[d.device] || { job: d.job, stage: '', percent: 0 };
  j.running = false;
  state.job[d.device] = j;
  if (d.device !== state.current) return;
  const r = j.result || {};
  if (d.status === 0) {
    message('job-message', `${d.job} completed`, true);
  } else {
    message('job-message', `${d.job} ${r.result || 'failed'}: ` + (r.error ? r.error.message : 'exit status ' + d.status), false);
  }
  showJob();
  loadInfo();
}

async function abortJob() {
  const r = await api('DELETE', devicePath(state.current, 'firmware/job'));
  message('job-message', r.ok ? 'asking the job to stop…' : errorText(r.doc, r.status), r.ok);
}

// --- preview: a few pictures a second while the page is seen

async function refreshPreview() {
  clearTimeout(state.previewTimer);
  const id = state.current;
  if (!id) return;
  if (document.visibilityState === 'visible') {
    try {
      const r = await fetch(devicePath(id, 'preview.png'), { cache: 'no-store' });
      if (id !== state.current) return;
      if (r.ok) {
        const url = URL.createObjectURL(await r.blob());
        $('preview').src = url;
        if (state.previewUrl) URL.revokeObjectURL(state.previewUrl);
        state.previewUrl = url;
        message('preview-message', '');
      } else {
        const doc = await r.json().catch(() => null);
        message('preview-message', errorText(doc, r.status), false);
      }
    } catch (e) {
      message('preview-message', String(e), false);
    }
  }
  state.previewTimer = setTimeout(refreshPreview, 300);
}

// --- live updates

function connect() {
  const events = new EventSource('/api/events');
  events.addEventListener('open', () => { $('live').textContent = 'live'; $('live').className = 'live on'; });
  events.addEventListener('error', () => { $('live').textContent = 'offline'; $('live').className = 'live off'; });
  events.addEventListener('signal', (e) => {
    const d = JSON.parse(e.data);
    state.signals[d.device] = d.signal;
    markSignal(d.device);
    if (d.device === state.current) showSignal();
  });
  events.addEventListener('changed', (e) => {
    const d = JSON.parse(e.data);
    if (d.device !== state.current) return;
    if (d.what === 'controls') loadControls();
    if (d.what === 'edid') loadEdid();
    if (d.what === 'firmware') loadInfo();
  });
  events.addEventListener('job', (e) => onJobLine(JSON.parse(e.data)));
  events.addEventListener('job_end', (e) => onJobEnd(JSON.parse(e.data)));
}

// --- start

async function start() {
  const r = await api('GET', '/api/session');
  if (r.status === 401) {
    $('sign-in').hidden = false;
    $('sign-in-form').addEventListener('submit', async (event) => {
      event.preventDefault();
      const s = await fetch('/api/sign-in', { method: 'POST', body: $('sign-in-token').value });
      if (s.ok) location.reload();
      else message('sign-in-message', 'that is not the access token', false);
    });
    return;
  }
  state.session = r.doc.session_token;
  $('panel').hidden = false;
  $('edid-file').addEventListener('change', (e) => uploadEdid(e.target.files[0]));
  $('upgrade-file').addEventListener('change', showJob);
  $('upgrade').addEventListener('click', confirmUpgrade);
  $('confirm').addEventListener('close', () => { if ($('confirm').returnValue === 'upgrade') upgrade(); });
  $('abort').addEventListener('click', abortJob);
  $('backup').addEventListener('click', backup);
  document.addEventListener('visibilitychange', refreshPreview);
  connect();
  await loadDevices();
}

start();
