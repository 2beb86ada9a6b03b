// SPDX-License-Identifier: MIT
// The hosted folder (build_site.mjs) served by a real static server,
// Python's http.server on 127.0.0.1, in one browser: the service worker
// installs and takes the page offline, the demo converts to the native
// program's bytes online and with the server stopped, a new release put
// in the same place is offered, taken on reload and replaces the old
// cache, a run going on when another page takes the new release ends
// whole, and the folder works under a sub-path beside another install on
// the same host. Chromium also reports the page installable. The server
// is asked for the release's files only, the caches hold them only, and
// no console error is logged. Opened from disk, the folder's index.html
// converts as the single file does, without a service worker.
// Usage: node web/test/site_test.mjs chromium|firefox|webkit SITE PAGE DEMO NATIVE
//   SITE the folder build_site.mjs made from PAGE (the single-file page),
//   DEMO the demo's folder (DEMO.MBM, DEMO.MBK, MBDRV.BIN), NATIVE the
//   native program.
import {spawn, spawnSync} from 'node:child_process';
import {cpSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {createServer} from 'node:net';
import {tmpdir} from 'node:os';
import {dirname, join, resolve} from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';
import {openBrowser} from './browsers.mjs';

const [engine, site, page_path, demo, native_given] = process.argv.slice(2);
if (!engine || !site || !page_path || !demo || !native_given) {
  console.error('usage: site_test.mjs chromium|firefox|webkit SITE PAGE DEMO NATIVE');
  process.exit(2);
}
const native = resolve(native_given);
const here = dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(join(tmpdir(), `ksspack-site-${engine}-`));
let failures = 0;
function check(ok, what) {
  if (!ok) {
    console.error(`FAIL (${engine}): ${what}`);
    failures += 1;
  }
  return ok;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function waitFor(test, what, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}
const same = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;

// == the releases: the one built, and others made from the same page
// with another version in its title (what a user sees of a release).
const titleVersion = (html) => (/<title>ksspack ([^:<]*):/.exec(html) || [])[1];
const version1 = titleVersion(readFileSync(join(site, 'index.html'), 'utf8'));
const releaseFiles = readdirSync(site).sort();
function makeRelease(version) {
  const page = readFileSync(page_path, 'utf8');
  const changed = page.replace(/<title>ksspack [^:<]*:/, `<title>ksspack ${version}:`);
  if (changed === page) throw new Error(`${page_path} has no title of the form "ksspack VERSION:"`);
  const input = join(work, `page-${version}.html`);
  writeFileSync(input, changed);
  const out = join(work, `release-${version}`);
  const run = spawnSync(process.execPath, [join(here, '..', 'build_site.mjs'), '--version', version, '--page', input, '--out', out],
    {encoding: 'utf8'});
  if (run.status !== 0) throw new Error(`build_site.mjs --version ${version}: ${run.stderr}`);
  return out;
}
// Puts a release where the server serves `folder`, as a user replaces
// the files of the last one.
function putRelease(release, folder) {
  rmSync(folder, {recursive: true, force: true});
  mkdirSync(dirname(folder), {recursive: true});
  cpSync(release, folder, {recursive: true});
}

// == the static server: python3 -m http.server on a free port of
// 127.0.0.1, every request it answers recorded ("GET /path").
function freePort() {
  return new Promise((resolve) => {
    const server = createServer().listen(0, '127.0.0.1', () => {
      const port = server.address().port;
      server.close(() => resolve(port));
    });
  });
}
const asked = [];
async function serve(root, port) {
  const child = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', root, String(port)],
    {stdio: ['ignore', 'pipe', 'pipe']});
  let log = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => {
    log += text;
    for (let end; (end = log.indexOf('\n')) >= 0; log = log.slice(end + 1)) {
      const request = /"([A-Z]+) (\S+) HTTP\/[\d.]+"/.exec(log.slice(0, end));
      if (request) asked.push({port, what: `${request[1]} ${request[2]}`});
    }
  });
  let ready = '';
  child.stdout.setEncoding('utf8');
  await waitFor(() => new Promise((resolve) => {
    child.stdout.once('data', (text) => resolve((ready += text).includes('Serving HTTP')));
    setTimeout(() => resolve(ready.includes('Serving HTTP')), 100);
  }), `the server on port ${port}`, 10000);
  return {
    stop: () => new Promise((resolve) => {
      child.once('exit', resolve);
      child.kill();
    }),
  };
}

// Every request the server answered is one for a file of the release at
// one of `folders` (the folder itself, its index, its worker).
function checkAsked(port, folders, what) {
  const allowed = new Set();
  for (const folder of folders) {
    allowed.add(`GET ${folder}`);
    for (const name of releaseFiles) allowed.add(`GET ${folder}${name}`);
  }
  const other = asked.filter((a) => a.port === port && !allowed.has(a.what)).map((a) => a.what);
  check(other.length === 0, `${what}: the server was asked for ${[...new Set(other)].join(', ')}`);
}

// == the page
const demoFiles = ['DEMO.MBM', 'DEMO.MBK', 'MBDRV.BIN'].map((name) => join(demo, name));

function walk(dir, base = '', out = []) {
  for (const entry of readdirSync(join(dir, base), {withFileTypes: true}).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    const path = base ? `${base}/${entry.name}` : entry.name;
    if (entry.isDirectory()) walk(dir, path, out);
    else out.push(path);
  }
  return out;
}
// The native program on a copy of the files the page was given, run
// with the page's arguments: status, messages, the files it made.
let native_runs = 0;
function runNative(files, args) {
  const dir = join(work, `native-${++native_runs}`);
  mkdirSync(dir);
  for (const file of files) cpSync(file, join(dir, file.split('/').pop()));
  const before = new Set(walk(dir));
  const run = spawnSync(native, args, {cwd: dir, encoding: 'buffer'});
  const outputs = new Map();
  for (const path of walk(dir)) if (!before.has(path)) outputs.set(path, readFileSync(join(dir, path)));
  return {status: run.status, stderr: run.stderr.toString('utf8'), outputs};
}

// A zip as libarchive's bsdtar unpacks it (checking every CRC): path -> bytes.
let zips = 0;
function unpack(bytes) {
  const dir = join(work, `zip-${++zips}`);
  mkdirSync(join(dir, 'files'), {recursive: true});
  writeFileSync(join(dir, 'all.zip'), bytes);
  const run = spawnSync('bsdtar', ['-xf', join(dir, 'all.zip'), '-C', join(dir, 'files')], {encoding: 'utf8'});
  if (run.status !== 0) throw new Error(`bsdtar: ${run.status} ${run.stderr}`);
  return new Map(walk(join(dir, 'files')).map((path) => [path, readFileSync(join(dir, 'files', path))]));
}

// Gives `files`, converts, and compares the messages and the outputs
// with the native program's: each KSS file's own download, or (for a
// run of more rows than the page shows) the zip of them all.
async function convert(b, what, files) {
  await b.giveFiles('#files', files);
  await b.click('#convert');
  await b.waitDone();
  return compare(b, what, files, true);
}
async function compare(b, what, files, each) {
  const result = await b.result();
  const expected = runNative(files, result.args);
  check(result.status === expected.status, `${what}: status ${result.status}, native ${expected.status}`);
  check(result.log === expected.stderr, `${what}: messages ${JSON.stringify(result.log)}, native ${JSON.stringify(expected.stderr)}`);
  let outputs;
  if (each) {
    outputs = new Map();
    for (const row of result.rows.filter((r) => r.output)) {
      outputs.set(row.output, await b.download(`button.download[data-path="${row.output.replace(/["\\]/g, '\\$&')}"]`));
    }
  } else {
    outputs = unpack(await b.download('#download-zip'));
  }
  check(outputs.size === expected.outputs.size, `${what}: ${outputs.size} KSS files, native ${expected.outputs.size}`);
  for (const [path, bytes] of expected.outputs) {
    check(outputs.has(path) && same(outputs.get(path), bytes), `${what}: ${path} is not the native program's bytes`);
  }
  console.log(`${engine}: ${what}: ${outputs.size} KSS files${each ? '' : ' (zip)'}, same as native`);
}

const kWorker = `(async () => {
  const sw = navigator.serviceWorker;
  // From disk a browser may refuse even to be asked.
  const r = sw ? await sw.getRegistration().catch(() => null) : null;
  return {supported: !!sw, scope: r ? r.scope : null, active: r && r.active ? r.active.state : null,
    waiting: !!(r && r.waiting), controlled: !!(sw && sw.controller)};
})()`;
const kCaches = `(async () => {
  const out = {};
  for (const name of await caches.keys()) out[name] = (await (await caches.open(name)).keys()).map((r) => r.url).sort();
  return out;
})()`;
// The page's title; '' while a reload replaces the page.
// On a phone's screen, 390 px wide: each control that is shown, with
// its label for a check box, at least 44 px tall (and wide), nothing
// wider than the screen, every download button on it.
const kTouch = `(() => {
  const small = [];
  const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  for (const el of document.querySelectorAll('button, input, select, summary, a[href]')) {
    if (!shown(el)) continue;
    let box = el.getBoundingClientRect();
    if (el.type === 'checkbox' || el.type === 'radio') {
      for (const label of el.labels) {
        const l = label.getBoundingClientRect();
        if (l.height > box.height) box = l;
      }
    }
    if (box.height < 44 || box.width < 44) small.push((el.id || el.textContent.trim() || el.tagName) + ' ' + Math.round(box.width) + 'x' + Math.round(box.height));
  }
  const off = [...document.querySelectorAll('button')].filter((el) => shown(el) && (el.getBoundingClientRect().left < 0 || el.getBoundingClientRect().right > 390))
    .map((el) => el.id || el.textContent.trim());
  return {small, off, width: document.documentElement.scrollWidth};
})()`;
const title = (b) => b.evaluate('document.title').catch(() => '');

// The page's word that a new release is ready.
async function waitOffer(b, what) {
  const kOffer = "(document.getElementById('update') || {}).textContent || ''";
  try {
    await waitFor(async () => (await b.evaluate(kOffer)).includes('A new version of ksspack is ready'), what, 15000);
  } catch (error) {
    throw new Error(`${what}: no offer of the new release; service worker ${JSON.stringify(await b.evaluate(kWorker))}`);
  }
}

// A page that reloads itself into a new release: WebKit's driver puts
// the recorder into a page it opened, not into the one that replaced it,
// so there it starts again empty (what that page asked the server for,
// the server's log still shows).
const kRecorderAgain = `(() => {
  window.__ksspackTest = window.__ksspackTest || {downloads: [], blobs: new Map(), violations: [], resources: [], worker: [], errors: []};
  return true;
})()`;
async function waitReloaded(b, version, what, ms) {
  await waitFor(async () => (await title(b)).startsWith(`ksspack ${version}:`), what, ms);
  await b.evaluate(kRecorderAgain);
}

async function waitActive(b, what) {
  let w = null;
  try {
    return await waitFor(async () => {
      w = await b.evaluate(kWorker);
      return w.active === 'activated' && w.controlled && w;
    }, what);
  } catch (error) {
    throw new Error(`${what}: no active service worker controlling the page: ${JSON.stringify(w)}`);
  }
}

// The caches hold one release's files at each folder, nothing else
// (an older release's cache goes soon after the new one is active).
async function checkCaches(b, what, folders) {
  const named = (names) => names.length === folders.length &&
    folders.every(([folder, version]) => names.some((n) => n.startsWith(`ksspack ${folder} ${version}-`)));
  let caches = null;
  await waitFor(async () => named(Object.keys((caches = await b.evaluate(kCaches)))), 'the caches', 10000).catch(() => {});
  const names = Object.keys(caches).sort();
  check(names.length === folders.length, `${what}: caches ${JSON.stringify(names)}`);
  for (const [folder, version] of folders) {
    const name = names.find((n) => n.startsWith(`ksspack ${folder} ${version}-`));
    if (!check(name, `${what}: no cache of ${version} at ${folder} among ${JSON.stringify(names)}`)) continue;
    const wanted = releaseFiles.filter((f) => f !== 'sw.js').map((f) => folder + f).sort();
    check(JSON.stringify(caches[name]) === JSON.stringify(wanted), `${what}: the cache holds ${caches[name].join(' ')}`);
  }
}

// What the page asked for: its release's files at `folders` alone. The
// page's worker starts from a blob of the page's own: the recorder tells
// those from others by the page's list of its blobs, which a page that
// reloads itself into a new release takes with it; so here a blob of
// the page's origin counts as its own (from disk every one is told).
async function checkRequests(b, what, folders) {
  const seen = await b.requests();
  const allowed = new Set(folders.flatMap((f) => [f, ...releaseFiles.map((n) => f + n)]));
  const origins = new Set(folders.map((f) => new URL(f).origin));
  const other = seen.filter((r) => !allowed.has(r.replace(/^resource /, '')) &&
    !(r.startsWith('blob:') && origins.has(new URL(r.slice(5)).origin)));
  check(other.length === 0, `${what}: requests ${other.join(' ')}`);
  seen.length = 0;
}

// == from disk: the single file has no part of the hosted page, and the
// folder's index.html works there as the single file does.
const single = readFileSync(page_path, 'utf8');
check(!/rel\s*=\s*["']?manifest/i.test(single) && !single.includes('serviceWorker'),
  'the single-file page links a manifest or registers a service worker');

const b = await openBrowser(engine, work);
try {
  await b.open(pathToFileURL(join(site, 'index.html')).href);
  const from_disk = await b.evaluate(kWorker);
  check(!from_disk.scope && !from_disk.controlled, `from disk: a service worker ${JSON.stringify(from_disk)}`);
  await convert(b, 'the folder\'s index.html from disk', demoFiles);
  const disk_requests = (await b.requests()).splice(0);
  check(disk_requests.length === 0, `from disk: requests ${disk_requests.join(' ')}`);

  // == at the top of a host (Chromium), or under a sub-path beside
  // another install of another version.
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}`;
  const root = join(work, 'www');
  const at_top = engine === 'chromium';
  const folder = at_top ? '/' : '/tools/ksspack/';
  putRelease(site, join(root, folder));
  let server = await serve(root, port);
  await b.open(origin + folder);
  const first = await waitActive(b, 'first visit');
  check(first.scope === origin + folder, `the service worker's scope is ${first.scope}`);
  if (b.raw.cdp) {
    const errors = await waitFor(async () => {
      const r = await b.raw.cdp.send('Page.getInstallabilityErrors');
      return r.installabilityErrors.length === 0 ? [] : (await sleep(400), null);
    }, 'no installability errors', 15000).catch(async () => (await b.raw.cdp.send('Page.getInstallabilityErrors')).installabilityErrors);
    check(errors.length === 0, `installability errors: ${JSON.stringify(errors)}`);
    const app = await b.raw.cdp.send('Page.getAppId');
    check(app.appId === origin + folder, `the app's id is ${app.appId}`);
    console.log(`${engine}: installable at ${origin}${folder}, app id ${app.appId}`);
  }
  await checkCaches(b, 'first visit', [[origin + folder, version1]]);
  await convert(b, 'served', demoFiles);
  if (b.raw.page && engine === 'chromium') {
    await b.raw.page.setViewport({width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 1});
    await b.open(origin + folder);
    await convert(b, 'served, on a 390 px touch screen', demoFiles);
    const touch = await b.evaluate(kTouch);
    check(touch.small.length === 0, `390 px: controls smaller than 44 px: ${touch.small.join(', ')}`);
    check(touch.off.length === 0, `390 px: buttons off the screen: ${touch.off.join(', ')}`);
    check(touch.width <= 390, `390 px: the page is ${touch.width} px wide`);
    await b.raw.page.setViewport({width: 1000, height: 900});
  }

  // The server stopped: the page still opens and converts.
  await server.stop();
  await b.open(origin + folder);
  check((await title(b)).startsWith(`ksspack ${version1}:`), `offline: the page is ${await title(b)}`);
  await convert(b, 'with the server stopped', demoFiles);
  await checkCaches(b, 'after converting offline', [[origin + folder, version1]]);
  server = await serve(root, port);

  {
    // == a new release in the same place: offered at the next visit,
    // taken on the reload.
    const version2 = `${version1}-next1`;
    putRelease(makeRelease(version2), join(root, folder));
    await b.open(origin + folder);
    check((await title(b)).startsWith(`ksspack ${version1}:`), `the next visit shows ${await title(b)} before the reload`);
    await waitOffer(b, 'the next visit');
    await b.open(origin + folder);
    await waitReloaded(b, version2, `the reload to show ${version2}`);
    await waitActive(b, 'after the reload');
    await checkCaches(b, 'the new release taken', [[origin + folder, version2]]);
    console.log(`${engine}: ${version2} offered at the next visit, taken on reload, ${version1}'s cache removed`);

    // == a run going on when the next release takes over: pressed
    // "Reload now" is refused, another page's take-over leaves it be.
    const version3 = `${version1}-next2`;
    putRelease(makeRelease(version3), join(root, folder));
    await b.open(origin + folder);
    await waitOffer(b, 'the visit after');
    await b.evaluate('(window.__notReloaded = true)');
    const many = join(work, 'many');
    mkdirSync(many);
    cpSync(join(demo, 'DEMO.MBK'), join(many, 'DEMO.MBK'));
    cpSync(join(demo, 'MBDRV.BIN'), join(many, 'MBDRV.BIN'));
    // Enough songs that the run lasts; WebKit's driver hands fewer
    // files to a picker, and its run is slower.
    const songs = engine === 'webkit' ? 500 : 3000;
    for (let i = 0; i < songs; ++i) cpSync(join(demo, 'DEMO.MBM'), join(many, `S${String(i).padStart(4, '0')}.MBM`));
    await b.giveFiles('#files', readdirSync(many).sort().map((n) => join(many, n)));
    await b.click('#convert');
    await waitFor(async () => (await b.evaluate('document.body.dataset.state')) === 'running', 'the run to start', 10000);
    await b.click('#update button');
    const refused = await b.text('#update');
    const taken_during = await b.evaluate(`(async () => {
      const sw = navigator.serviceWorker;
      window.__changedDuring = new Promise((resolve) => sw.addEventListener('controllerchange', () => resolve(document.body.dataset.state)));
      (await sw.getRegistration()).waiting.postMessage('take-over');
      return document.body.dataset.state;
    })()`);
    await b.waitDone();
    check(refused.includes('A conversion is running'), `"Reload now" during a run: ${refused}`);
    check(taken_during === 'running' && (await b.evaluate('window.__changedDuring')) === 'running',
      `the take-over came with the page ${taken_during}, not during the run: give more songs`);
    check(await b.evaluate('window.__notReloaded === true'), 'the page reloaded during the run');
    await compare(b, 'a run while the next release took over', readdirSync(many).sort().map((n) => join(many, n)), false);
    await b.open(origin + folder);
    check((await title(b)).startsWith(`ksspack ${version3}:`), `after the run the page is ${await title(b)}`);
    await checkCaches(b, 'after the run', [[origin + folder, version3]]);

    // == "Reload now" pressed with no run going: the new release at once.
    const version4 = `${version1}-next3`;
    putRelease(makeRelease(version4), join(root, folder));
    await b.open(origin + folder);
    await waitOffer(b, 'the visit before the button');
    await b.click('#update button');
    await waitReloaded(b, version4, `"Reload now" to show ${version4}`, 10000);
    await waitActive(b, 'after "Reload now"');
    await checkCaches(b, 'after "Reload now"', [[origin + folder, version4]]);
    checkAsked(port, [folder], folder);
    await checkRequests(b, folder, [origin + folder]);

    // == under a sub-path, beside another install of the host: each
    // keeps its own cache, each opens offline.
    const sub_port = await freePort();
    const sub_origin = `http://127.0.0.1:${sub_port}`;
    const sub_root = join(work, 'www-sub');
    putRelease(site, join(sub_root, 'tools', 'ksspack'));
    putRelease(makeRelease(version2), join(sub_root, 'other', 'ksspack'));
    const sub_server = await serve(sub_root, sub_port);
    for (const [path, version] of [['/tools/ksspack/', version1], ['/other/ksspack/', version2]]) {
      await b.open(sub_origin + path);
      const w = await waitActive(b, path);
      check(w.scope === sub_origin + path, `${path}: the service worker's scope is ${w.scope}`);
      check((await title(b)).startsWith(`ksspack ${version}:`), `${path}: the page is ${await title(b)}`);
      if (b.raw.cdp) {
        const errors = (await b.raw.cdp.send('Page.getInstallabilityErrors')).installabilityErrors;
        check(errors.length === 0, `${path}: installability errors: ${JSON.stringify(errors)}`);
      }
    }
    await checkCaches(b, 'two installs', [[sub_origin + '/tools/ksspack/', version1], [sub_origin + '/other/ksspack/', version2]]);
    await sub_server.stop();
    await b.open(sub_origin + '/tools/ksspack/');
    check((await title(b)).startsWith(`ksspack ${version1}:`), `/tools/ksspack/ offline: ${await title(b)}`);
    await convert(b, 'under /tools/ksspack/ with the server stopped', demoFiles);
    checkAsked(sub_port, ['/tools/ksspack/', '/other/ksspack/'], 'under a sub-path');
    await checkRequests(b, 'under a sub-path', [sub_origin + '/tools/ksspack/', sub_origin + '/other/ksspack/']);
  }
  await server.stop();

  const errors = await b.errors();
  check(errors.length === 0, `console errors: ${errors.join(' | ')}`);
} catch (error) {
  check(false, error.stack || String(error));
} finally {
  await b.close();
  rmSync(work, {recursive: true, force: true});
}
if (failures) {
  console.error(`${engine}: ${failures} failure(s)`);
  process.exit(1);
}
console.log(`${engine}: all site tests passed`);
