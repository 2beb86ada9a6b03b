// SPDX-License-Identifier: MIT
// Drives ksspack.html as a user does, in one browser, and compares every
// message and every KSS byte with the native program run on the same
// files: the demo and the end-to-end cases (web/test/make_cases.sh). It
// gives files through the inputs and one folder as a drop, converts,
// downloads each KSS file and the zip, checks that the page made no
// request and logged no error, opened from disk and from a static host,
// and works the page by keyboard alone.
// Usage: node web/test/page_test.mjs chromium|firefox|webkit PAGE CASES NATIVE [SCREENSHOT]
import {spawnSync} from 'node:child_process';
import {createServer as createHttpServer} from 'node:http';
import {cpSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync} from 'node:fs';
import {createServer} from 'node:net';
import {tmpdir} from 'node:os';
import {join, relative} from 'node:path';
import {pathToFileURL} from 'node:url';
import {openBrowser} from './browsers.mjs';

const [engine, page_path, cases, native, screenshot] = process.argv.slice(2);
if (!engine || !page_path || !cases || !native) {
  console.error('usage: page_test.mjs chromium|firefox|webkit PAGE CASES NATIVE [SCREENSHOT]');
  process.exit(2);
}
const page_url = pathToFileURL(page_path).href;
const work = mkdtempSync(join(tmpdir(), `ksspack-web-${engine}-`));
let failures = 0;
function fail(what) {
  console.error(`FAIL (${engine}): ${what}`);
  failures += 1;
}
function check(ok, what) {
  if (!ok) fail(what);
  return ok;
}

function walk(dir, base = dir, out = []) {
  for (const name of readdirSync(dir).sort()) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) walk(full, base, out);
    else out.push(relative(base, full).split('\\').join('/'));
  }
  return out;
}

// The native program in a folder of its own (a driver beside it only when
// asked), run in a copy of the tree with the page's arguments.
let native_runs = 0;
function runNative(tree, args, driver_beside) {
  const dir = join(work, `native-${++native_runs}`);
  mkdirSync(join(dir, 'bin'), {recursive: true});
  cpSync(native, join(dir, 'bin', 'ksspack'));
  if (driver_beside) cpSync(driver_beside.path, join(dir, 'bin', driver_beside.name));
  cpSync(tree, join(dir, 'tree'), {recursive: true});
  const before = new Set(walk(join(dir, 'tree')));
  const run = spawnSync(join(dir, 'bin', 'ksspack'), args, {cwd: join(dir, 'tree'), encoding: 'buffer'});
  const outputs = new Map();
  for (const path of walk(join(dir, 'tree'))) {
    if (!before.has(path)) outputs.set(path, readFileSync(join(dir, 'tree', path)));
  }
  return {status: run.status, stderr: run.stderr.toString('utf8'), stdout: run.stdout.length, outputs};
}

// A zip as libarchive's bsdtar unpacks it (checking every CRC, and the
// names flagged UTF-8 as such): path -> bytes.
let zips = 0;
function unpack(bytes) {
  const dir = join(work, `zip-${++zips}`);
  mkdirSync(join(dir, 'files'), {recursive: true});
  writeFileSync(join(dir, 'all.zip'), bytes);
  const run = spawnSync('bsdtar', ['-xf', join(dir, 'all.zip'), '-C', join(dir, 'files')], {encoding: 'utf8'});
  if (run.status !== 0) throw new Error(`bsdtar: ${run.status} ${run.stderr}`);
  const files = {};
  for (const path of walk(join(dir, 'files'))) files[path] = readFileSync(join(dir, 'files', path));
  return files;
}

const same = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;

// Compares one Convert of the page with the native program on `tree`.
async function compareRun(b, what, tree, driver_beside, device = '0', sync = '60') {
  const result = await b.result();
  // The page runs the program with the options chosen and every song
  // given (.MBM in any letter case), in path order.
  const songs = walk(tree).filter((p) => /\.mbm$/i.test(p)).sort();
  check(JSON.stringify(result.args) === JSON.stringify(['-d', device, '-s', sync, ...songs]),
    `${what}: the page ran ksspack ${result.args.join(' ')}`);
  const expected = runNative(tree, result.args, driver_beside);
  check(expected.stdout === 0, `${what}: the native program wrote to stdout`);
  check(result.status === expected.status, `${what}: status ${result.status}, native ${expected.status}`);
  check(result.log === expected.stderr, `${what}: messages differ:\n page: ${JSON.stringify(result.log)}\n native: ${JSON.stringify(expected.stderr)}`);
  const joined = result.rows.map((r) => r.messages.map((m) => m + '\n').join('')).join('');
  check(result.before + joined === result.log, `${what}: the table's messages are not the log`);
  // Each KSS file, through its own download button.
  const page_outputs = new Map();
  for (const row of result.rows) {
    if (!row.output) continue;
    const bytes = await b.download(`button.download[data-path="${CSS_escape(row.output)}"]`);
    page_outputs.set(row.output, bytes);
  }
  check(page_outputs.size === expected.outputs.size,
    `${what}: ${page_outputs.size} KSS files, native ${expected.outputs.size} (${[...expected.outputs.keys()].join(', ')})`);
  for (const [path, bytes] of expected.outputs) {
    const got = page_outputs.get(path);
    check(got && same(got, bytes), `${what}: ${path} is not the native program's bytes`);
  }
  // A kit shown exactly where the output holds one: its entry table's
  // kit-load slot (file offset 552) jumps (0xC3) rather than returns.
  for (const row of result.rows) {
    const bytes = row.output && expected.outputs.get(row.output);
    if (!bytes) continue;
    check((row.kit !== 'none') === (bytes[552] === 0xc3), `${what}: ${row.path} shows the kit ${row.kit}`);
  }
  // The zip: the same files under the same paths.
  if (expected.outputs.size > 0) {
    const zip = unpack(await b.download('#download-zip'));
    const names = Object.keys(zip).sort();
    check(JSON.stringify(names) === JSON.stringify([...expected.outputs.keys()].sort()),
      `${what}: the zip holds ${names.join(', ')}`);
    for (const [path, bytes] of expected.outputs) {
      check(zip[path] && same(zip[path], bytes), `${what}: ${path} in the zip is not the native program's bytes`);
    }
  } else {
    check(await b.disabled('#download-zip'), `${what}: a zip is offered without outputs`);
  }
  console.log(`${engine}: ${what}: ${result.rows.length} songs, ${expected.outputs.size} KSS files, ` +
    `${expected.stderr.split('\n').length - 1} messages: same as native`);
  return result;
}

function CSS_escape(text) {
  return text.replace(/["\\]/g, '\\$&');
}

// The files of a tree, for the file input (flat trees only).
function flatFiles(dir) {
  return walk(dir).map((p) => join(dir, p));
}

function freePort() {
  return new Promise((resolve) => {
    const server = createServer().listen(0, '127.0.0.1', () => {
      const port = server.address().port;
      server.close(() => resolve(port));
    });
  });
}

// Requests of every kind, made by the page and by a worker: the
// recorder must see each, or finding none in the runs below proves
// nothing. Each URL names where it was made and how; its port is one no
// server has (and none that browsers refuse anyway, as port 9).
const kCanary = `http://127.0.0.1:${await freePort()}/`;
const kPageRequests = {
  fetch: (u) => `fetch('${u}').catch(() => {})`,
  XMLHttpRequest: (u) => `(() => { const x = new XMLHttpRequest(); x.open('GET', '${u}'); try { x.send(); } catch (e) {} })()`,
  img: (u) => `document.body.appendChild(Object.assign(new Image(), {src: '${u}'}))`,
  font: (u) => `new FontFace('canary', 'url(${u})').load().catch(() => {})`,
  WebSocket: (u) => `(() => { try { new WebSocket('${u.replace('http:', 'ws:')}'); } catch (e) {} })()`,
  sendBeacon: (u) => `(() => { try { navigator.sendBeacon('${u}', 'x'); } catch (e) {} })()`,
};
const kWorkerRequests = {
  fetch: kPageRequests.fetch,
  XMLHttpRequest: kPageRequests.XMLHttpRequest,
  importScripts: (u) => `(() => { try { importScripts('${u}'); } catch (e) {} })()`,
  WebSocket: kPageRequests.WebSocket,
};
async function checkRecorder(b) {
  const wanted = [];
  const page_code = Object.entries(kPageRequests).map(([kind, code]) => {
    wanted.push(`canary-page-${kind}`);
    return code(kCanary + wanted.at(-1));
  });
  const worker_code = Object.entries(kWorkerRequests).map(([kind, code]) => {
    wanted.push(`canary-worker-${kind}`);
    return code(kCanary + wanted.at(-1));
  });
  await b.open(page_url);
  await b.evaluate(`(() => { ${page_code.join(';\n')};
    new Worker(URL.createObjectURL(new Blob([${JSON.stringify(worker_code.join(';\n'))}], {type: 'text/javascript'})));
    return true; })()`);
  const missed = () => b.requests().then((seen) => wanted.filter((u) => !seen.some((r) => r.includes(u))));
  const end = Date.now() + 10000;
  while ((await missed()).length && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
  const left = await missed();
  check(left.length === 0, `requests the test does not see: ${left.join(' ')}`);
  // The page's policy refuses each of them (a worker's refusals not every
  // engine tells).
  const seen = await b.requests();
  const allowed = Object.keys(kPageRequests).filter(
    (kind) => !seen.some((r) => r.startsWith('violation ') && r.includes(`canary-page-${kind}`)));
  check(allowed.length === 0, `requests the page's policy does not refuse: ${allowed.join(' ')}`);
  // Those requests and their console errors are this check's alone.
  await b.open(page_url);
  (await b.requests()).length = 0;
  (await b.errors()).length = 0;
  console.log(`${engine}: the test sees requests of ${wanted.length} kinds from the page and a worker`);
}

const b = await openBrowser(engine, work);
try {
  await checkRecorder(b);

  // == keyboard alone: the demo with device 1, remembering its driver.
  await b.open(page_url);
  check(await b.labelled(), 'a control without a label');
  await b.giveFiles('#files', flatFiles(join(cases, 'demo')));
  const order = await b.tabOrder(7);
  const wanted = ['files', 'folder', 'clear', 'device', 'sync', 'remember', 'convert'];
  check(JSON.stringify(order.slice(0, wanted.length)) === JSON.stringify(wanted), `focus order ${order.join(' ')}`);
  await b.focus('#device');
  await b.key('ArrowDown');
  check((await b.value('#device')) === '1', 'ArrowDown on the device list');
  await b.key('Tab');
  check((await b.activeId()) === 'sync', `Tab from the device list reaches ${await b.activeId()}`);
  await b.key('Tab');
  check((await b.activeId()) === 'remember', `Tab from the timing list reaches ${await b.activeId()}`);
  await b.key(' ');
  await b.waitChecked('#remember');
  await b.key('Tab');
  check((await b.activeId()) === 'convert', 'Tab to Convert');
  // The place of the keyboard is seen: an outline drawn around it.
  check(await b.evaluate("getComputedStyle(document.activeElement).outlineStyle !== 'none'"), 'no focus outline on Convert');
  await b.key('Enter');
  await b.waitDone();
  const keyed = await b.result();
  check(keyed.args.join(' ') === '-d 1 -s 60 DEMO.MBM', `keyboard run: ${keyed.args.join(' ')}`);
  await b.key('Tab');
  check((await b.activeId()) === 'download-zip', `Tab from Convert reaches the zip, not ${await b.activeId()}`);
  const zip_bytes = await b.keyDownload(' ');
  const zip = unpack(zip_bytes);
  await b.key('Tab');
  const kss = await b.keyDownload('Enter');
  if (b.savedDownload) {
    check(same(await b.savedDownload('ksspack-output.zip'), zip_bytes), 'the zip saved is not the one handed out');
    check(same(await b.savedDownload('DEMO.KSS'), kss), 'DEMO.KSS saved is not the one handed out');
  }
  const expected = runNative(join(cases, 'demo'), ['-d', '1', '-s', '60', 'DEMO.MBM']);
  check(same(kss, expected.outputs.get('DEMO.KSS')), 'keyboard: Enter on the row download');
  check(zip['DEMO.KSS'] && same(zip['DEMO.KSS'], expected.outputs.get('DEMO.KSS')), 'keyboard: Space on the zip download');
  check((await b.text('#driver-status')).includes('MBDRV.BIN'), 'the driver is not remembered');
  console.log(`${engine}: keyboard: labels, focus order, Enter and Space: fine`);

  // == the demo as given files, default options; the README's picture.
  await b.open(page_url);
  await b.giveFiles('#files', flatFiles(join(cases, 'demo')));
  await b.click('#convert');
  await b.waitDone();
  await compareRun(b, 'demo', join(cases, 'demo'));
  if (screenshot) await b.screenshot(screenshot);

  // == the kit search: one folder dropped, the driver at its top.
  await b.open(page_url);
  await b.dropFolder(join(cases, 'kits', 'Songs'));
  await b.click('#convert');
  await b.waitDone();
  const kit_search = await compareRun(b, 'kit search (dropped folder)', join(cases, 'kits', 'Songs'));
  // The kit shown is the one the search ended at, after any it refused.
  for (const [song, kit] of [
    ['named kit/TUNE.MBM', 'named kit/ROCK.MBK'],
    ['own name when the named kit is missing/TUNE.MBM', 'own name when the named kit is missing/TUNE.MBK'],
    ['refused kit, then the default/TUNE.MBM', 'refused kit, then the default/DEFAULT.MBK'],
    ['lower-case default kit/TUNE.MBM', 'lower-case default kit/Default.Mbk'],
    ['no kit at all/TUNE.MBM', 'none'],
  ]) {
    const row = kit_search.rows.find((r) => r.path === song);
    check(row && row.kit === kit, `kit search: ${song} shows the kit ${row && row.kit}, not ${kit}`);
  }

  // == refused songs and outputs, through the folder picker.
  await b.open(page_url);
  await b.giveFolder('#folder', join(cases, 'refused'));
  await b.click('#convert');
  await b.waitDone();
  await compareRun(b, 'refused songs and outputs (folder picker)', join(cases, 'refused'));

  // == two folders given one by one and the driver as a file: the
  // program runs in the folder above them.
  await b.open(page_url);
  // One file alone lies at the top of the tree, not in a folder of its name.
  await b.giveFiles('#files', [join(cases, 'two', 'A', 'ONE.MBM')]);
  const one = await b.text('#given-summary');
  check(one === '1 file given, 1 song (.MBM).', `one song given: ${one}`);
  await b.click('#clear');
  await b.giveFolder('#folder', join(cases, 'two', 'A'));
  await b.giveFolder('#folder', join(cases, 'two', 'B'));
  await b.giveFiles('#files', [join(cases, 'two', 'MBDRV.BIN')]);
  await b.click('#convert');
  await b.waitDone();
  await compareRun(b, 'two folders and a file', join(cases, 'two'));

  // == the options: one page, three Converts, each a fresh program.
  await b.open(page_url);
  await b.giveFiles('#files', flatFiles(join(cases, 'options')));
  for (const [device, sync] of [['1', '50'], ['3', '60'], ['2', '50']]) {
    await b.select('#device', device);
    await b.select('#sync', sync);
    await b.click('#convert');
    await b.waitDone();
    await compareRun(b, `options -d ${device} -s ${sync}`, join(cases, 'options'), null, device, sync);
  }

  // == no driver given: the remembered one; forgotten, none at all.
  const demo_driver = {path: join(cases, 'demo', 'MBDRV.BIN'), name: 'MBDRV.BIN'};
  await b.open(page_url);
  await b.giveFiles('#files', flatFiles(join(cases, 'nodriver')));
  await b.click('#convert');
  await b.waitDone();
  const with_remembered = await compareRun(b, 'remembered driver', join(cases, 'nodriver'), demo_driver);
  check(with_remembered.summary.includes('remembered'), 'the page does not say the remembered driver was used');
  await b.click('#forget');
  await b.waitText('#driver-status', 'No driver is remembered');
  await b.open(page_url);
  check((await b.text('#driver-status')).includes('No driver is remembered'), 'Forget did not last');
  await b.giveFiles('#files', flatFiles(join(cases, 'nodriver')));
  await b.click('#convert');
  await b.waitDone();
  await compareRun(b, 'no driver', join(cases, 'nodriver'));
  check(!(await b.hidden('#no-driver')), 'no explanation of the driver');

  // == from a static host: the page over http://, from a server that
  // answers with the page alone and records what it is asked for.
  const asked = [];
  const server = createHttpServer((request, response) => {
    asked.push(request.url);
    if (request.url !== '/ksspack.html') {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'}).end(readFileSync(page_path));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    await b.open(`http://127.0.0.1:${server.address().port}/ksspack.html`);
    await b.giveFiles('#files', flatFiles(join(cases, 'demo')));
    await b.click('#convert');
    await b.waitDone();
    await compareRun(b, 'demo from a static host', join(cases, 'demo'));
  } finally {
    server.close();
  }
  check(asked.length === 1, `the static host was asked for ${asked.join(' ')}`);

  // == nothing fetched, nothing logged.
  const requests = await b.requests();
  check(requests.length === 0, `requests: ${requests.join(' ')}`);
  const errors = await b.errors();
  check(errors.length === 0, `console errors: ${errors.join(' | ')}`);
  console.log(`${engine}: requests ${requests.length}, console errors ${errors.length}`);
} catch (error) {
  fail(error.stack || String(error));
} finally {
  await b.close();
  rmSync(work, {recursive: true, force: true});
}
if (failures) {
  console.error(`${engine}: ${failures} failure(s)`);
  process.exit(1);
}
console.log(`${engine}: all page tests passed`);
