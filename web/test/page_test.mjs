// SPDX-License-Identifier: MIT
// Drives ksspack.html as a user does, in one browser, and compares every
// message and every KSS byte with the native program run on the same
// files: the demo and the end-to-end cases (web/test/make_cases.sh). It
// gives files through the inputs, folders through the picker and as a
// drop, converts, downloads each KSS file and the zip, checks that the
// page made no request and logged no error, opened from disk and from a
// static host, and works the page by keyboard alone.
// Usage: node web/test/page_test.mjs chromium|firefox|webkit PAGE CASES NATIVE [SCREENSHOT]
import {spawnSync} from 'node:child_process';
import {createServer as createHttpServer} from 'node:http';
import {cpSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, truncateSync, writeFileSync} from 'node:fs';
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
const json = (v) => JSON.stringify(v);
// The page decodes the program's bytes so: one U+FFFD for a byte that is
// no UTF-8, the ASCII after it kept.
const decode = (bytes) => new TextDecoder('utf-8').decode(bytes);

function walk(dir, base = dir, out = []) {
  for (const name of readdirSync(dir).sort()) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) walk(full, base, out);
    else out.push(relative(base, full).split('\\').join('/'));
  }
  return out;
}
// The files directly in a folder, as one pick of files gives them.
const topFiles = (dir) => readdirSync(dir).sort().map((n) => join(dir, n)).filter((p) => statSync(p).isFile());
const songsOf = (tree) => walk(tree).filter((p) => /\.mbm$/i.test(p)).sort();

// A tree made for the native run: the files of `from` given as
// [source, path] pairs.
let made = 0;
function makeTree(pairs) {
  const dir = join(work, `tree-${++made}`);
  for (const [source, path] of pairs) {
    mkdirSync(join(dir, path, '..'), {recursive: true});
    cpSync(source, join(dir, path));
  }
  return dir;
}

// The native program in a folder of its own (a driver beside it only when
// asked), run in a copy of the tree with the page's arguments. Each
// song's own lines: the lines its arguments add, run after the songs
// before it ('prefix': exact where one song's output is another's name),
// or run alone ('alone', for many songs of names of their own).
let native_runs = 0;
function runNative(tree, args, driver_beside, per_song = 'prefix') {
  const dir = join(work, `native-${++native_runs}`);
  mkdirSync(join(dir, 'bin'), {recursive: true});
  cpSync(native, join(dir, 'bin', 'ksspack'));
  if (driver_beside) cpSync(driver_beside.path, join(dir, 'bin', driver_beside.name));
  cpSync(tree, join(dir, 'tree'), {recursive: true});
  const cwd = join(dir, 'tree');
  const given = new Set(walk(cwd));
  const options = args.slice(0, 4);
  const songs = args.slice(4);
  const once = (list) => {
    const run = spawnSync(join(dir, 'bin', 'ksspack'), [...options, ...list], {cwd, encoding: 'buffer'});
    const outputs = new Map();
    for (const path of walk(cwd)) {
      if (given.has(path)) continue;
      outputs.set(path, readFileSync(join(cwd, path)));
      rmSync(join(cwd, path));
    }
    return {status: run.status, stderr: run.stderr, stdout: run.stdout.length, outputs};
  };
  const start = once([]);
  const before = decode(start.stderr);
  const lines = [];
  let last = start.stderr;
  // Without a driver the run ends before its songs: none has a line.
  for (let k = 0; k < songs.length; ++k) {
    if (start.status !== 0) {
      lines.push('');
      continue;
    }
    if (per_song === 'alone') {
      lines.push(decode(once([songs[k]]).stderr.subarray(start.stderr.length)));
      continue;
    }
    const now = once(songs.slice(0, k + 1)).stderr;
    lines.push(decode(now.subarray(last.length)));
    last = now;
  }
  const full = once(songs);
  return {status: full.status, stderr: decode(full.stderr), stdout: full.stdout, outputs: full.outputs, before,
    song_lines: new Map(songs.map((s, k) => [s, lines[k].split('\n').filter((l) => l !== '')]))};
}

// A zip as an unpacker unpacks it: Info-ZIP unzip and libarchive's
// bsdtar (each checks every CRC), under a UTF-8 locale. path -> bytes.
let zips = 0;
function unpack(bytes, tool) {
  const dir = join(work, `zip-${++zips}`);
  mkdirSync(join(dir, 'files'), {recursive: true});
  writeFileSync(join(dir, 'all.zip'), bytes);
  const args = tool === 'unzip' ? ['-q', join(dir, 'all.zip'), '-d', join(dir, 'files')] : ['-xf', join(dir, 'all.zip'), '-C', join(dir, 'files')];
  const run = spawnSync(tool, args, {encoding: 'utf8', env: {...process.env, LC_ALL: 'C.UTF-8'}});
  if (run.status !== 0) throw new Error(`${tool}: ${run.status} ${run.stderr}`);
  const files = {};
  for (const path of walk(join(dir, 'files'))) files[path] = readFileSync(join(dir, 'files', path));
  return files;
}

const same = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;

// Compares one Convert of the page with the native program on `tree`.
// o.songs: the songs the page hands the program (default: every .MBM of
// the tree); o.clashes: songs whose output differs from an earlier one's
// only in letter case (not written, as on Windows); o.refused: songs the
// page does not hand over, each with its own message; o.downloads: a
// test of which rows' own downloads to compare (default all).
async function compareRun(b, what, tree, o = {}) {
  const device = o.device || '0';
  const sync = o.sync || '60';
  if (!(await b.hidden('#more-rows'))) await b.click('#show-all');
  const result = await b.result();
  const songs = o.songs || songsOf(tree);
  check(json(result.args) === json(['-d', device, '-s', sync, ...songs]), `${what}: the page ran ksspack ${result.args.join(' ')}`);
  const expected = runNative(tree, result.args, o.driver_beside, o.per_song);
  const clashes = new Map(o.clashes || []);
  for (const [song, output] of clashes) {
    expected.song_lines.get(song).push(`load error(${output}).`);
    expected.outputs.delete(output);
  }
  check(expected.stdout === 0, `${what}: the native program wrote to stdout`);
  check(result.status === expected.status, `${what}: status ${result.status}, native ${expected.status}`);
  check(result.before === expected.before, `${what}: before the first song ${json(result.before)}, native ${json(expected.before)}`);
  if (expected.status === 0) check(result.before === '', `${what}: messages before the first song with a driver found`);
  const expected_log = expected.before + songs.map((s) => expected.song_lines.get(s).map((l) => l + '\n').join('')).join('');
  if (!clashes.size) check(expected_log === expected.stderr, `${what}: the native lines split by song are not its run`);
  check(result.log === expected_log, `${what}: messages differ:\n page: ${json(result.log)}\n native: ${json(expected_log)}`);
  // Every song given has its row: the program's lines for that song, or
  // the page's own message for a song it did not hand over.
  const expected_rows = [...songs, ...(o.refused || [])].sort();
  check(json(result.rows.map((r) => r.path).sort()) === json(expected_rows), `${what}: rows ${result.rows.map((r) => r.path).join(', ')}`);
  for (const row of result.rows) {
    if (expected.song_lines.has(row.path)) {
      check(json(row.messages) === json(expected.song_lines.get(row.path)), `${what}: ${row.path} shows ${json(row.messages)}, native ${json(expected.song_lines.get(row.path))}`);
    } else {
      check(row.page !== '' && !row.output, `${what}: ${row.path} is not handed over, without a message`);
    }
    check((row.outcome === 'not converted') === !row.output, `${what}: ${row.path} says ${row.outcome}`);
  }
  // Each KSS file, through its own download button.
  const page_outputs = result.rows.filter((r) => r.output).map((r) => r.output);
  check(json(page_outputs.slice().sort()) === json([...expected.outputs.keys()].sort()),
    `${what}: KSS files ${page_outputs.join(', ')}, native ${[...expected.outputs.keys()].join(', ')}`);
  let downloaded = 0;
  for (const [i, path] of page_outputs.entries()) {
    if (o.downloads && !o.downloads(path, i)) continue;
    const bytes = await b.download(`button.download[data-path="${cssString(path)}"]`);
    check(expected.outputs.has(path) && same(bytes, expected.outputs.get(path)), `${what}: ${path} (${bytes.length} bytes) is not the native program's bytes`);
    downloaded += 1;
  }
  // The zip: the same files under the same names, in both unpackers.
  if (expected.outputs.size > 0) {
    const zip = await b.download('#download-zip');
    for (const tool of ['unzip', 'bsdtar']) {
      const files = unpack(zip, tool);
      const names = Object.keys(files).sort();
      check(json(names) === json([...expected.outputs.keys()].sort()), `${what}: ${tool} unpacks ${names.join(', ')}`);
      for (const [path, bytes] of expected.outputs) {
        check(files[path] && same(files[path], bytes), `${what}: ${path} unpacked by ${tool} is not the native program's bytes`);
      }
    }
  } else {
    check(await b.disabled('#download-zip'), `${what}: a zip is offered without outputs`);
  }
  console.log(`${engine}: ${what}: ${result.rows.length} songs, ${expected.outputs.size} KSS files (${downloaded} downloaded), ` +
    `${expected_log.split('\n').length - 1} messages: same as native`);
  return result;
}

function cssString(text) {
  return text.replace(/["\\]/g, '\\$&');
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
    new Worker(URL.createObjectURL(new Blob([${json(worker_code.join(';\n'))}], {type: 'text/javascript'})));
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

// Opens the page with the program's default device and timing chosen
// (the page keeps the last ones chosen).
async function openFresh(b, url = page_url) {
  await b.open(url);
  await b.select('#device', '0');
  await b.select('#sync', '60');
}

async function convert(b) {
  await b.click('#convert');
  await b.waitDone();
}

const b = await openBrowser(engine, work);
try {
  await checkRecorder(b);

  // == keyboard alone: the demo with device 1.
  await openFresh(b);
  check(await b.labelled(), 'a control without a label');
  await b.giveFiles('#files', topFiles(join(cases, 'demo')));
  const summary = await b.text('#given-summary');
  check(summary.includes('1 song, 1 kit.') && summary.includes('Driver: MBDRV.BIN, given at the top.'), `given: ${summary}`);
  // Opened from disk, the page keeps no driver, and says why.
  check(await b.disabled('#remember'), 'Remember offered on a page opened from disk');
  check((await b.text('#driver-status')).includes('keeps no driver'), 'no word on why no driver is kept');
  const order = await b.tabOrder(7);
  const wanted = ['files', 'folder', 'demo', 'clear', 'device', 'sync', 'convert'];
  check(json(order.slice(0, wanted.length)) === json(wanted), `focus order ${order.join(' ')}`);
  await b.focus('#device');
  await b.key('ArrowDown');
  check((await b.value('#device')) === '1', 'ArrowDown on the device list');
  await b.key('Tab');
  check((await b.activeId()) === 'sync', `Tab from the device list reaches ${await b.activeId()}`);
  await b.key('Tab');
  check((await b.activeId()) === 'convert', `Tab from the timing list reaches ${await b.activeId()}`);
  // The place of the keyboard is seen: an outline drawn around it.
  check(await b.evaluate("getComputedStyle(document.activeElement).outlineStyle !== 'none'"), 'no focus outline on Convert');
  await b.key('Enter');
  await b.waitDone();
  const keyed = await b.result();
  check(keyed.args.join(' ') === '-d 1 -s 60 DEMO.MBM', `keyboard run: ${keyed.args.join(' ')}`);
  check((await b.activeId()) === 'results-title', `focus after the run is on ${await b.activeId()}`);
  await b.key('Tab');
  check((await b.activeId()) === 'download-zip', `Tab from the results reaches ${await b.activeId()}`);
  const zip_bytes = await b.keyDownload(' ');
  await b.key('Tab');
  const kss = await b.keyDownload('Enter');
  if (b.savedDownload) {
    check(same(await b.savedDownload('ksspack-output.zip'), zip_bytes), 'the zip saved is not the one handed out');
    check(same(await b.savedDownload('DEMO.KSS'), kss), 'DEMO.KSS saved is not the one handed out');
  }
  const expected = runNative(join(cases, 'demo'), ['-d', '1', '-s', '60', 'DEMO.MBM']);
  check(same(kss, expected.outputs.get('DEMO.KSS')), 'keyboard: Enter on the row download');
  const zip = unpack(zip_bytes, 'bsdtar');
  check(zip['DEMO.KSS'] && same(zip['DEMO.KSS'], expected.outputs.get('DEMO.KSS')), 'keyboard: Space on the zip download');
  // The device and timing chosen are there the next time.
  await b.open(page_url);
  check((await b.value('#device')) === '1', 'the device chosen is not kept');
  console.log(`${engine}: keyboard: labels, focus order, Enter and Space: fine`);

  // == the demo, from its button; the README's picture when asked.
  await openFresh(b);
  await b.click('#demo');
  await convert(b);
  await compareRun(b, 'demo (its button)', join(cases, 'demo'));
  const small = await b.evaluate("[...document.querySelectorAll('button, select, input[type=file], .check label, summary')]" +
    ".filter((e) => e.offsetParent && e.getBoundingClientRect().height < 44).map((e) => e.id || e.textContent)");
  check(small.length === 0, `controls less than 44 px tall: ${small.join(', ')}`);
  if (screenshot) await b.screenshot(screenshot);
  if (b.setWidth) {
    // At 390 px every download is in view and nothing runs off the side;
    // the dark theme is dark.
    await b.setWidth(390);
    const narrow = await b.evaluate(`(() => {
      const wide = document.documentElement.scrollWidth;
      const out = [...document.querySelectorAll('#results button')].filter((e) => e.getBoundingClientRect().right > 390 || e.getBoundingClientRect().left < 0);
      return {wide, out: out.length};
    })()`);
    check(narrow.wide <= 390 && narrow.out === 0, `at 390 px: ${json(narrow)}`);
    await b.setWidth(null);
  }
  if (b.darkBackground) {
    check(await b.darkBackground(), 'no dark theme');
  }

  // == the kit search: one folder dropped, the driver at its top.
  await openFresh(b);
  await b.dropFolder(join(cases, 'kits', 'Songs'));
  await convert(b);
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
  const no_kit = kit_search.rows.find((r) => r.path === 'no kit at all/TUNE.MBM');
  check(no_kit && no_kit.said.includes('Written without a kit: put ROCK.MBK beside the song'), `no kit: ${no_kit && no_kit.said}`);

  // == refused songs and outputs, through the folder picker: the
  // outputs of one name but for letter case as on Windows; the driver
  // in a sub-folder is no driver and is never read.
  await openFresh(b);
  await b.giveFolder('#folder', join(cases, 'refused'));
  check((await b.text('#given-summary')).includes('2 other files (not read)'), `refused: ${await b.text('#given-summary')}`);
  await convert(b);
  await compareRun(b, 'refused songs and outputs (folder picker)', join(cases, 'refused'), {clashes: [['Case.MBM', 'Case.KSS']]});

  // == two folders given one by one and the driver as a file: the
  // program runs in the folder above them; without the driver, nothing.
  await openFresh(b);
  // One file alone lies at the top of the tree, not in a folder of its name.
  await b.giveFiles('#files', [join(cases, 'two', 'A', 'ONE.MBM')]);
  const one = await b.text('#given-summary');
  check(one.startsWith('1 song, 0 kits.'), `one song given: ${one}`);
  await b.click('#clear');
  await b.giveFolder('#folder', join(cases, 'two', 'A'));
  await b.giveFolder('#folder', join(cases, 'two', 'B'));
  check((await b.text('#given-summary')).includes('No driver: give MBDRV.BIN'), 'two folders: no word of the driver missing');
  await convert(b);
  await compareRun(b, 'two folders, no file at the top', makeTree(walk(join(cases, 'two')).filter((p) => p.includes('/')).map((p) => [join(cases, 'two', p), p])));
  check(!(await b.hidden('#no-driver')), 'no explanation of the driver');
  await b.giveFiles('#files', [join(cases, 'two', 'MBDRV.BIN')]);
  check(await b.hidden('#results'), 'old results stay when what is given changes');
  await convert(b);
  await compareRun(b, 'two folders and a file', join(cases, 'two'));

  // == songs of one name from two picks of files, and from two folders
  // of one name: each gets a message; the others are converted.
  await openFresh(b);
  const s = join(cases, 'same');
  await b.giveFiles('#files', topFiles(join(s, 'one')));
  await b.giveFiles('#files', topFiles(join(s, 'two')));
  await convert(b);
  await compareRun(b, 'one name from two picks', makeTree([[join(s, 'one', 'MBDRV.BIN'), 'MBDRV.BIN'], [join(s, 'one', 'one.MBM'), 'one.MBM'],
    [join(s, 'two', 'two.MBM'), 'two.MBM']]), {refused: ['TUNE.MBM']});
  await openFresh(b);
  await b.giveFolder('#folder', join(s, 'one', 'songs'));
  await b.giveFolder('#folder', join(s, 'two', 'songs'));
  check((await b.text('#given-summary')).includes('A folder named songs was given 2 times'), `same folders: ${await b.text('#given-summary')}`);
  await convert(b);
  await compareRun(b, 'two folders of one name', makeTree([[join(s, 'two', 'songs', 'MBDRV.BIN'), 'MBDRV.BIN'],
    [join(s, 'one', 'songs', 'one_only.MBM'), 'one_only.MBM'], [join(s, 'two', 'songs', 'two_only.MBM'), 'two_only.MBM']]), {refused: ['TUNE.MBM']});

  // == a song too large for the browser gets its own message; a large
  // file that is no song is never read.
  await openFresh(b);
  const big = join(work, 'toobig');
  cpSync(join(cases, 'toobig'), big, {recursive: true});
  for (const name of ['HUGE.MBM', 'video.mp4']) {
    writeFileSync(join(big, name), '');
    truncateSync(join(big, name), 2200 * 1024 * 1024);
  }
  await b.giveFiles('#files', topFiles(big));
  // (said once the worker has told the page how much it takes)
  await b.waitText('#given-refused', 'HUGE.MBM Not read: 2,306,867,200 bytes are more than this browser can take');
  await convert(b);
  await compareRun(b, 'a song too large for the browser', makeTree([[join(big, 'MBDRV.BIN'), 'MBDRV.BIN'], [join(big, 'OK.MBM'), 'OK.MBM']]),
    {refused: ['HUGE.MBM']});

  // == outputs past a 4 MiB step of the run and one above 4 MiB; more
  // songs than the rows shown, with Cancel first.
  await openFresh(b);
  await b.giveFiles('#files', topFiles(join(cases, 'many')));
  await convert(b);
  await compareRun(b, 'outputs past 4 MiB', join(cases, 'many'), {per_song: 'alone'});
  await openFresh(b);
  await b.dropFolder(join(cases, 'rows'));
  await b.click('#convert');
  await b.click('#cancel');
  check((await b.evaluate('document.body.dataset.state')) === 'cancelled' && (await b.hidden('#results')), 'Cancel');
  await convert(b);
  const shown = await b.result();
  check(shown.rows.length === 500, `${shown.rows.length} rows shown of 620`);
  check(shown.rows.slice(0, 6).every((r) => r.messages.length > 0) && shown.rows[6].messages.length === 0, 'rows with messages are not first');
  check(!(await b.hidden('#more-rows')), 'no "Show all songs"');
  await compareRun(b, 'more songs than rows shown', join(cases, 'rows'), {per_song: 'alone', downloads: (path, i) => i % 97 === 0});
  check((await b.result()).rows.length === 620, 'Show all songs does not show every row');

  // == the options: one page, three Converts, each a fresh program.
  await openFresh(b);
  await b.giveFiles('#files', topFiles(join(cases, 'options')));
  for (const [device, sync] of [['1', '50'], ['3', '60'], ['2', '50']]) {
    await b.select('#device', device);
    await b.select('#sync', sync);
    await convert(b);
    await compareRun(b, `options -d ${device} -s ${sync}`, join(cases, 'options'), {device, sync});
  }

  // == kit names that are no UTF-8; a driver given that does not load.
  await openFresh(b);
  await b.giveFiles('#files', topFiles(join(cases, 'bytes')));
  await convert(b);
  const bytes = await compareRun(b, 'kit names that are no UTF-8', join(cases, 'bytes'));
  check(bytes.log.includes('load error(CAF\ufffd.MBK).'), `Latin-1 kit name: ${json(bytes.log)}`);
  await openFresh(b);
  await b.giveFiles('#files', topFiles(join(cases, 'baddriver')));
  await convert(b);
  await compareRun(b, 'a driver that does not load', join(cases, 'baddriver'));

  // == from a static host: the page over http://, from a server that
  // answers with the page alone and records what it is asked for. There
  // the driver is remembered: ticked with a driver given, used when none
  // is given, never over one given, and Forget is final.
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
  const host_url = `http://127.0.0.1:${server.address().port}/ksspack.html`;
  try {
    await openFresh(b, host_url);
    await b.giveFiles('#files', topFiles(join(cases, 'demo')));
    await convert(b);
    await compareRun(b, 'demo from a static host', join(cases, 'demo'));
    // A driver alone, Remember ticked: kept once the program loads it.
    await b.click('#clear');
    await b.giveFiles('#files', [join(cases, 'demo', 'MBDRV.BIN')]);
    check((await b.text('#given-summary')).includes('A song is needed'), 'a driver alone: no word that a song is needed');
    await b.click('#remember');
    await b.waitText('#driver-status', 'A driver is remembered in this browser: MBDRV.BIN, 324 bytes');
    const demo_driver = {path: join(cases, 'demo', 'MBDRV.BIN'), name: 'MBDRV.BIN'};
    await openFresh(b, host_url);
    await b.waitText('#driver-status', 'A driver is remembered');
    await b.giveFiles('#files', topFiles(join(cases, 'nodriver')));
    check((await b.text('#given-summary')).includes('the one remembered in this browser'), 'the remembered driver is not said');
    await convert(b);
    const with_remembered = await compareRun(b, 'remembered driver', join(cases, 'nodriver'), {driver_beside: demo_driver});
    check(with_remembered.summary.includes('remembered'), 'the page does not say the remembered driver was used');
    // A driver given that does not load: the remembered one is not used.
    await openFresh(b, host_url);
    await b.waitText('#driver-status', 'A driver is remembered');
    await b.giveFiles('#files', topFiles(join(cases, 'baddriver')));
    await convert(b);
    await compareRun(b, 'a driver that does not load, one remembered', join(cases, 'baddriver'));
    // Forget pressed during a run is final: the driver given in that
    // run, Remember ticked, is not kept when it ends.
    await openFresh(b, host_url);
    await b.waitText('#driver-status', 'A driver is remembered');
    check(await b.checked('#remember'), 'Remember not ticked with a driver remembered');
    await b.dropFolder(join(cases, 'rows'));
    await b.click('#convert');
    await b.click('#forget');
    check(!(await b.checked('#remember')), 'Forget leaves Remember ticked');
    await b.waitDone();
    await b.waitText('#driver-status', 'No driver is remembered');
    await openFresh(b, host_url);
    await new Promise((r) => setTimeout(r, 300));
    check((await b.text('#driver-status')).includes('No driver is remembered'), 'Forget did not last');
    check(!(await b.checked('#remember')), 'Remember ticked after Forget');
    await b.giveFiles('#files', topFiles(join(cases, 'nodriver')));
    await convert(b);
    await compareRun(b, 'no driver', join(cases, 'nodriver'));
  } finally {
    server.close();
  }
  check(asked.every((u) => u === '/ksspack.html'), `the static host was asked for ${asked.join(' ')}`);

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
