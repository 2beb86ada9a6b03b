// SPDX-License-Identifier: MIT
// The page: gathers the tree the user gives, runs the program in a
// worker, shows what it did and hands out the outputs. It decides nothing
// of the conversion: the program finds the driver, the kits and the names
// and reports each song's result. Built into the page after the modules
// of web/lib (buildTree, songRow, outputGroups...), inside one function.

const $ = (id) => document.getElementById(id);
const kDevices = {0: 'msxaudio', 1: 'msxmusic', 2: 'both', 3: 'stereo'};
const kTimings = {50: 'PAL', 60: 'NTSC'};
// Files read at once.
const kReadsAtOnce = 64;
// A page opened from disk shares its browser storage with every other
// file opened from disk: there the page keeps no driver. Over http(s) the
// storage is this page's origin's own.
const kKeepsDriver = location.protocol === 'http:' || location.protocol === 'https:';

// What was given, in order: {path, file, group}, a group per pick or drop.
const given = [];
let group = 0;
// The most bytes of one file the worker takes, as its 'ready' message
// says (unknown until a worker has started).
let largest = null;
// A worker started ahead of the next run: it compiles the program while
// the user chooses.
let spare = null;
let tree = buildTree([], Infinity);
let remembered = null; // {name, bytes} kept in IndexedDB
let run = null; // the run going on: {worker, cancelled}
let results = null; // {rows, zip}
// Each driver check (and each Forget) takes a new number; a check that
// ends under an older one is dropped. A save that ends after a Forget
// begun later is dropped too.
let driver_epoch = 0;
let forget_epoch = 0;

// == the remembered driver (IndexedDB, over http(s) only)
function openStore() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open('ksspack', 1);
    request.onupgradeneeded = () => request.result.createObjectStore('driver');
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}
async function storeDo(mode, action) {
  const db = await openStore();
  try {
    return await new Promise((resolve, reject) => {
      const tx = db.transaction('driver', mode);
      const request = action(tx.objectStore('driver'));
      tx.oncomplete = () => resolve(request.result);
      tx.onerror = () => reject(tx.error);
    });
  } finally {
    db.close();
  }
}
const loadRemembered = () => storeDo('readonly', (s) => s.get('driver'));
const saveRemembered = (driver) => storeDo('readwrite', (s) => s.put(driver, 'driver'));
const forgetRemembered = () => storeDo('readwrite', (s) => s.delete('driver'));

function showRemembered(note) {
  if (!kKeepsDriver) {
    $('driver-status').textContent =
      'Opened from a file on this computer, this page keeps no driver: in this browser every page opened from a file can read and change what such pages keep, so a driver kept here might not stay yours. ' +
      'Give the driver with your songs each time, or open the page from a web address to have it remembered.';
    $('remember').disabled = true;
    $('remember').checked = false;
    $('forget').hidden = true;
    return;
  }
  $('driver-status').textContent = (note ? note + ' ' : '') + (remembered
    ? `A driver is remembered in this browser: ${remembered.name}, ${remembered.bytes.length.toLocaleString('en')} bytes. It is used when you give none.`
    : 'No driver is remembered in this browser.');
  $('forget').disabled = !remembered;
}

async function remember(path, bytes) {
  const epoch = forget_epoch;
  const name = kDriverNames.find((n) => n === path.toUpperCase()) || path;
  try {
    await saveRemembered({name, bytes});
  } catch (error) {
    showRemembered('This browser keeps no data for this page (a private window?): the driver is not remembered.');
    return;
  }
  // Forget pressed meanwhile: its delete comes after this put.
  if (epoch !== forget_epoch) return;
  remembered = {name, bytes};
  showRemembered();
  showGiven();
}

// == device and timing, as last chosen
function loadChoices() {
  try {
    for (const id of ['device', 'sync']) {
      const value = localStorage.getItem('ksspack.' + id);
      if ([...$(id).options].some((o) => o.value === value)) $(id).value = value;
    }
  } catch (error) {
    // No storage here: the program's defaults stay.
  }
}
function saveChoices() {
  try {
    for (const id of ['device', 'sync']) localStorage.setItem('ksspack.' + id, $(id).value);
  } catch (error) {
    // Not kept; nothing else depends on it.
  }
}

// == what is given
async function addGiven(list) {
  if (run) return;
  if (!spare) startSpare();
  group += 1;
  const at = new Map(given.map((g) => [g.path, g]));
  for (const item of list) {
    const old = at.get(item.path);
    // The same file given again counts once.
    if (old && (await sameFile(item.path, old.file, item.file))) continue;
    given.push({path: item.path, file: item.file, group});
  }
  givenChanged();
}

function givenChanged() {
  tree = buildTree(given, largest === null ? Infinity : largest);
  clearResults();
  showGiven();
  checkDriver();
}

function showGiven() {
  const summary = givenSummary(tree, kKeepsDriver ? remembered : null);
  const box = $('given-summary');
  box.textContent = '';
  for (const line of summary.lines) {
    const p = document.createElement('p');
    p.textContent = line;
    box.appendChild(p);
  }
  const list = $('given-refused-list');
  list.textContent = '';
  for (const r of tree.refused) {
    const li = document.createElement('li');
    const code = document.createElement('code');
    code.textContent = r.path;
    li.append(code, ' ' + r.why);
    list.appendChild(li);
  }
  $('given-refused').hidden = tree.refused.length === 0;
  $('given-refused-title').textContent = `Files not used (${tree.refused.length.toLocaleString('en')})`;
  $('clear').disabled = given.length === 0 || !!run;
  $('demo').disabled = !!run;
  $('convert').disabled = !summary.ready;
}

// Folders dropped: every file below them, with its path.
function readEntries(reader) {
  return new Promise((resolve, reject) => reader.readEntries(resolve, reject));
}
async function addEntry(entry, prefix, out) {
  if (entry.isFile) {
    out.push({path: prefix + entry.name, file: await new Promise((resolve, reject) => entry.file(resolve, reject))});
  } else if (entry.isDirectory) {
    const reader = entry.createReader();
    for (;;) {
      const batch = await readEntries(reader);
      if (batch.length === 0) break;
      for (const child of batch) await addEntry(child, prefix + entry.name + '/', out);
    }
  }
}

// The same through the File System Access handles (Chromium): its older
// entries cannot read a folder dropped on a page opened from disk.
async function addHandle(handle, prefix, out) {
  if (handle.kind === 'file') {
    out.push({path: prefix + handle.name, file: await handle.getFile()});
  } else {
    const children = [];
    for await (const child of handle.values()) children.push(child);
    await Promise.all(children.map((child) => addHandle(child, prefix + handle.name + '/', out)));
  }
}

async function onDrop(event) {
  event.preventDefault();
  document.body.classList.remove('dragging');
  if (run) return;
  // Everything is taken from the items now: they are gone after the event.
  const dropped = [];
  const items = event.dataTransfer.items;
  for (let i = 0; items && i < items.length; ++i) {
    const item = items[i];
    if (item.kind !== 'file') continue;
    dropped.push({
      handle: item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null,
      entry: item.webkitGetAsEntry ? item.webkitGetAsEntry() : null,
      file: item.getAsFile ? item.getAsFile() : null,
    });
  }
  if (!items) for (const file of event.dataTransfer.files) dropped.push({file});
  const out = [];
  let failed = 0;
  for (const d of dropped) {
    try {
      const handle = d.handle ? await d.handle : null;
      if (handle) await addHandle(handle, '', out);
      else if (d.entry) await addEntry(d.entry, '', out);
      else if (d.file) out.push({path: d.file.name, file: d.file});
    } catch (error) {
      failed += 1;
    }
  }
  addGiven(out);
  if (failed) $('status').textContent = `${failed} of the things dropped could not be read; give them with the buttons above.`;
}

function demoFiles() {
  const data = JSON.parse($('demo-files').textContent || '[]');
  return data.map((f) => ({
    path: f.name,
    file: new File([Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0))], f.name, {lastModified: 0}),
  }));
}

// == running the program
function workerUrl() {
  const source = $('worker-source').textContent;
  return URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
}

function learnLargest(size) {
  if (largest === size) return;
  largest = size;
  givenChanged();
}

function startSpare() {
  const url = workerUrl();
  spare = new Worker(url);
  URL.revokeObjectURL(url);
  spare.onmessage = (event) => {
    if (event.data && event.data.type === 'ready') learnLargest(event.data.largestSong);
  };
}

// A fresh worker for one run of the program (the spare one, which has
// compiled the program meanwhile). on(message) is called for each
// message; send(job, transfer) starts the run; terminate() ends it.
// Once a run ends, the next spare starts.
function newWorker(on) {
  if (!spare) startSpare();
  const worker = spare;
  spare = null;
  worker.onmessage = (event) => {
    const m = event.data;
    if (m.type === 'ready') return learnLargest(m.largestSong);
    if ((m.type === 'done' || m.type === 'error') && !spare) setTimeout(() => spare || startSpare(), 0);
    return on(m);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    on({type: 'error', message: event.message || 'the worker stopped'});
  };
  worker.send = (job, transfer) => worker.postMessage({type: 'run', ...job}, transfer);
  return worker;
}

// The files' bytes, read here (WebKit lets a worker read none of them):
// {files: [{path, bytes}], failed: Map path -> error}.
async function readTree(list, still) {
  const files = [];
  const failed = new Map();
  for (let i = 0; i < list.length && still(); i += kReadsAtOnce) {
    await Promise.all(list.slice(i, i + kReadsAtOnce).map((f) => f.file.arrayBuffer().then(
      (buffer) => files.push({path: f.path, kind: f.kind, bytes: new Uint8Array(buffer)}),
      (error) => failed.set(f.path, error))));
  }
  return {files, failed};
}

// Ticking Remember with a driver given, or giving one while it is
// ticked: the program says whether the driver loads (a run without a
// song), and only a driver that loads is kept.
async function checkDriver() {
  if (!kKeepsDriver || !$('remember').checked) return;
  const drivers = tree.files.filter((f) => f.kind === 'driver');
  if (drivers.length === 0) {
    showRemembered('A driver you give is remembered once ksspack has loaded it.');
    return;
  }
  const epoch = ++driver_epoch;
  const {files} = await readTree(drivers, () => true);
  if (epoch !== driver_epoch) return;
  const copies = new Map(files.map((f) => [f.path, f.bytes.slice()]));
  const worker = newWorker((m) => {
    if (m.type !== 'done' && m.type !== 'error') return;
    worker.terminate();
    if (epoch !== driver_epoch || !$('remember').checked) return;
    if (m.type === 'done' && m.status === 0 && m.driver && copies.has(m.driver.path)) {
      remember(m.driver.path, copies.get(m.driver.path));
    } else {
      const said = m.type === 'done' ? messageLines(m.before).join(' ') : m.message;
      showRemembered(`The driver given does not load (ksspack says ${said}): it is not remembered.`);
    }
  });
  worker.send({files: files.map(({path, bytes}) => ({path, bytes})), folders: [], args: ['-d', '0'], songs: [], driver: null},
    files.map((f) => f.bytes.buffer));
}

function setBusy(busy) {
  document.body.dataset.state = busy ? 'running' : document.body.dataset.state;
  $('convert').textContent = busy ? 'Converting…' : 'Convert';
  $('convert').setAttribute('aria-busy', busy ? 'true' : 'false');
  $('cancel').hidden = !busy;
  showGiven();
}

function clearResults() {
  results = null;
  $('results').hidden = true;
  $('rows').textContent = '';
  $('progress').value = 0;
  if (!run) $('status').textContent = '';
}

async function startRun() {
  if (run || tree.songs.length === 0) return;
  const snapshot = tree;
  const device = Number($('device').value);
  const sync = Number($('sync').value);
  saveChoices();
  const me = {worker: null, cancelled: false, songs: [], outputs: null, clashing: clashCheck()};
  run = me;
  clearResults();
  setBusy(true);
  $('progress').max = snapshot.songs.length;
  $('status').textContent = 'Reading the files…';
  let job = null;
  me.worker = newWorker((m) => {
    if (run !== me) return;
    if (m.type === 'progress') {
      $('progress').value = m.done;
      $('status').textContent = `Converting: ${m.done.toLocaleString('en')} of ${m.total.toLocaleString('en')} songs…`;
    } else if (m.type === 'song') {
      // Each output kept as it came, into a group of the zip (see
      // outputGroups); one whose name clashes is not written, so not kept.
      const out = m.output;
      if (out && !me.outputs) me.outputs = outputGroups((parts) => new Blob(parts));
      const place = out && !me.clashing(out.path) ? me.outputs.add(out.path, out.bytes, out.crc) : null;
      me.songs[m.index] = {...m, output: out && {path: out.path, place, size: out.bytes.length, crc: out.crc}};
    } else if (m.type === 'done') {
      finish(me, m, job);
    } else if (m.type === 'error') {
      stopped(me, `the page's worker failed (${m.message}). Nothing was kept; reload the page and try again.`);
    }
  });
  const {files, failed} = await readTree(filesToRead(snapshot), () => !me.cancelled);
  if (me.cancelled) return;
  const songs = snapshot.songs.filter((path) => !failed.has(path));
  const given_drivers = new Map(files.filter((f) => f.kind === 'driver').map((f) => [f.path, f.bytes.slice()]));
  const driver_given = snapshot.files.some((f) => f.kind === 'driver');
  const beside = !driver_given && kKeepsDriver && remembered ? {name: remembered.name, bytes: remembered.bytes.slice()} : null;
  const args = runArgs(device, sync, songs);
  job = {snapshot, failed, args, songs, device, sync, given_drivers, driver_given, beside};
  $('status').textContent = `Converting ${songs.length.toLocaleString('en')} song${songs.length === 1 ? '' : 's'}…`;
  me.worker.send({files: files.map(({path, bytes}) => ({path, bytes})), folders: snapshot.folders, args, songs, driver: beside},
    files.map((f) => f.bytes.buffer));
}

function stopped(me, why) {
  if (me.worker) me.worker.terminate();
  run = null;
  setBusy(false);
  document.body.dataset.state = 'failed';
  $('status').textContent = 'The conversion stopped: ' + why;
}

function cancelRun() {
  if (!run) return;
  run.cancelled = true;
  if (run.worker) run.worker.terminate();
  run = null;
  if (!spare) startSpare();
  setBusy(false);
  document.body.dataset.state = 'cancelled';
  $('status').textContent = 'Cancelled: nothing was converted. Press Convert to start again.';
  $('convert').focus();
}

function finish(me, m, job) {
  me.worker.terminate();
  run = null;
  const reports = job.songs.map((song, i) => me.songs[i] || {song, messages: null, output: null, kit: null, title: null});
  const clashes = caseClashes(reports);
  const rows = reports.map((r, i) => songRow(r, clashes.has(i)));
  for (const r of job.snapshot.refused) if (r.kind === 'song') rows.push(refusedRow(r.path, r.why));
  for (const [path, error] of job.failed) {
    if (fileKind(path) === 'song') rows.push(refusedRow(path, `Not read: the browser could not read this file (${error.name || error}). Give it again.`));
  }
  rows.sort((a, b) => byPath(a.song, b.song));
  // Notes of the page on files other than songs it did not use.
  const notes = job.snapshot.refused.filter((r) => r.kind !== 'song').map((r) => `${r.path}: ${r.why}`);
  for (const [path, error] of job.failed) {
    if (fileKind(path) !== 'song') notes.push(`${path}: Not read: the browser could not read this file (${error.name || error}); the run went on without it.`);
  }
  const kept = me.outputs ? me.outputs.finish() : {groups: [], zip: []};
  let zip = null;
  let zip_problem = null;
  try {
    if (kept.groups.length) zip = new Blob(kept.zip, {type: 'application/zip'});
  } catch (error) {
    zip_problem = `This browser cannot make the zip of these files (${error.name || error}); download them one by one.`;
  }
  results = {rows, zip, groups: kept.groups, device: job.device, sync: job.sync};
  if (kKeepsDriver && $('remember').checked && m.driver && m.driver.path && job.given_drivers.has(m.driver.path)) {
    remember(m.driver.path, job.given_drivers.get(m.driver.path));
  }
  showResults(m, job, notes, zip_problem);
  setBusy(false);
  document.body.dataset.state = 'done';
  $('results-title').focus();
}

// == results
function cell(tr, label, text, cls) {
  const td = document.createElement('td');
  td.dataset.label = label;
  if (text !== undefined) td.textContent = text;
  if (cls) td.className = cls;
  tr.appendChild(td);
  return td;
}

function rowElement(row, index) {
  const tr = document.createElement('tr');
  if (row.lines.length || row.page) tr.className = row.output ? 'warn' : 'fail';
  cell(tr, 'Song', row.song, 'path');
  cell(tr, 'Title', titleText(row.title));
  cell(tr, 'Device', `${results.device} (${kDevices[results.device]})`);
  cell(tr, 'Timing', `${results.sync} (${kTimings[results.sync]})`);
  cell(tr, 'Kit', row.kit || 'none');
  const out = cell(tr, 'KSS file');
  if (row.output) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'download';
    button.textContent = `Download ${row.output.path}`;
    button.dataset.row = String(index);
    button.dataset.path = row.output.path;
    out.append(button, ` ${row.output.size.toLocaleString('en')} bytes`);
  } else {
    out.textContent = 'not written';
  }
  const msgs = cell(tr, 'Messages', undefined, 'messages');
  for (const line of row.lines) {
    const p = document.createElement('p');
    const code = document.createElement('code');
    code.textContent = line;
    p.appendChild(code);
    const why = explainLine(line, row);
    if (why) p.append(' ' + why);
    msgs.appendChild(p);
  }
  if (row.page) {
    const p = document.createElement('p');
    p.className = 'page-note';
    p.textContent = row.page;
    msgs.appendChild(p);
  }
  const state = document.createElement('p');
  state.className = 'outcome';
  state.textContent = outcome(row);
  msgs.appendChild(state);
  return tr;
}

function showRows(limit) {
  const tbody = $('rows');
  tbody.textContent = '';
  const order = rowOrder(results.rows);
  const index = new Map(results.rows.map((row, i) => [row, i]));
  const shown = Math.min(limit, order.length);
  const fragment = document.createDocumentFragment();
  for (let i = 0; i < shown; ++i) fragment.appendChild(rowElement(order[i], index.get(order[i])));
  tbody.appendChild(fragment);
  $('more-rows').hidden = shown === order.length;
  $('show-all').textContent = `Show all songs (${order.length.toLocaleString('en')})`;
}

function showResults(m, job, notes, zip_problem) {
  const rows = results.rows;
  const summary = runSummary(rows, m.status, m.driver && m.driver.remembered);
  $('run-summary').textContent = summary;
  $('status').textContent = summary;
  const before = $('run-messages');
  before.textContent = '';
  const before_lines = messageLines(m.before);
  for (const line of before_lines) {
    const p = document.createElement('p');
    const code = document.createElement('code');
    code.textContent = line;
    p.appendChild(code);
    if (m.status === 1) {
      p.append(job.driver_given
        ? ' The driver you gave does not load: it is not a driver file of the music editor, or it is damaged. Give the editor\'s own MBDRV.BIN.'
        : ' No driver was found: none at the top of what you gave' + (kKeepsDriver ? ', and none remembered in this browser.' : '.'));
    }
    before.appendChild(p);
  }
  for (const note of notes.concat(zip_problem ? [zip_problem] : [])) {
    const p = document.createElement('p');
    p.className = 'page-note';
    p.textContent = note;
    before.appendChild(p);
  }
  before.hidden = before.childNodes.length === 0;
  $('no-driver').hidden = m.status !== 1;
  $('no-driver-why').textContent = job.driver_given ? 'The driver you gave does not load.' : 'No driver was found.';
  $('results').dataset.status = String(m.status);
  $('command').dataset.args = JSON.stringify(job.args);
  $('command').textContent = '$ ' + commandLine(job.args);
  const log = before_lines.concat(...rows.map((r) => r.lines)).map((l) => l + '\n').join('');
  $('log').textContent = log;
  $('log').dataset.before = before_lines.map((l) => l + '\n').join('');
  $('log').hidden = log === '';
  showRows(kRowsShown);
  $('download-zip').disabled = !results.zip || !rows.some((r) => r.output);
  $('results').hidden = false;
}

function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.hidden = true;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// == wiring
$('files').addEventListener('change', (event) => {
  addGiven([...event.target.files].map((file) => ({path: file.name, file})));
  event.target.value = '';
});
$('folder').addEventListener('change', (event) => {
  addGiven([...event.target.files].map((file) => ({path: file.webkitRelativePath || file.name, file})));
  event.target.value = '';
});
// A drop anywhere on the page counts.
window.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
window.addEventListener('dragleave', (event) => {
  if (!event.relatedTarget) document.body.classList.remove('dragging');
});
window.addEventListener('drop', onDrop);
$('demo').addEventListener('click', () => addGiven(demoFiles()));
$('clear').addEventListener('click', () => {
  if (run) return;
  given.length = 0;
  givenChanged();
});
$('convert').addEventListener('click', startRun);
$('cancel').addEventListener('click', cancelRun);
$('remember').addEventListener('change', () => {
  if ($('remember').checked) checkDriver();
  else driver_epoch += 1;
});
$('forget').addEventListener('click', async () => {
  // Final at once: no check or save begun before counts any more, and
  // the page says it is forgotten once the browser has deleted it.
  driver_epoch += 1;
  forget_epoch += 1;
  remembered = null;
  $('remember').checked = false;
  $('forget').disabled = true;
  showGiven();
  try {
    await forgetRemembered();
    showRemembered();
  } catch (error) {
    showRemembered('The browser could not forget the driver: clear this site\'s data in its settings.');
  }
});
$('download-zip').addEventListener('click', () => {
  if (results && results.zip) download(results.zip, 'ksspack-output.zip');
});
$('rows').addEventListener('click', (event) => {
  const button = event.target.closest('button.download');
  if (!button || !results) return;
  const row = results.rows[Number(button.dataset.row)];
  if (row && row.output) download(outputBlob(results.groups, row.output.place, 'application/octet-stream'), downloadName(row.output.path));
});
$('show-all').addEventListener('click', () => showRows(Infinity));
$('demo').hidden = $('demo-files').textContent.trim() === '';
$('demo-help').hidden = $('demo').hidden;

loadChoices();
showRemembered();
showGiven();
if (kKeepsDriver) {
  loadRemembered()
    .then((driver) => {
      remembered = driver || null;
      $('remember').checked = !!remembered;
      showRemembered();
      showGiven();
    })
    .catch(() => showRemembered());
}
