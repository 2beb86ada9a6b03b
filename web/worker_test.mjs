// SPDX-License-Identifier: MIT
// The page's worker, as built into the page, run in Node.js as a browser
// runs it (a global scope of its own that posts messages), against the
// native program on the same trees: every song's messages, output bytes,
// CRC, title and kit, the bytes before the first song and the driver.
//   KSSPACK_PAGE=build-web/ksspack.html KSSPACK_NATIVE=build/ksspack \
//   KSSPACK_FIXTURE=build/tests/ksspack_fixture KSSPACK_DEMO=build/demo \
//     node --test web/worker_test.mjs
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, normalize, relative} from 'node:path';
import {after, test} from 'node:test';
import vm from 'node:vm';
import {crc32 as zlibCrc32} from 'node:zlib';

const page = process.env.KSSPACK_PAGE;
const native = process.env.KSSPACK_NATIVE;
const fixture = process.env.KSSPACK_FIXTURE;
const demo = process.env.KSSPACK_DEMO;
const missing = !page || !native || !fixture || !demo;
const work = mkdtempSync(join(tmpdir(), 'ksspack-worker-test-'));
after(() => rmSync(work, {recursive: true, force: true}));

// The worker's source, as the page holds it.
function workerSource() {
  const html = readFileSync(page, 'utf8');
  const m = /<script type="text\/plain" id="worker-source">([\s\S]*?)<\/script>/.exec(html);
  assert.ok(m, 'the page holds no worker');
  return m[1];
}

// One worker: its source run in a context of its own; `send` hands it a
// message, as the page's postMessage does, and resolves with every
// message it posted until 'done' or 'error'.
function startWorker() {
  const posted = [];
  let finished = null;
  const scope = {
    atob: (s) => Buffer.from(s, 'base64').toString('latin1'),
    WebAssembly,
    TextDecoder,
    TextEncoder,
    crypto: globalThis.crypto,
    console,
    location: {href: 'blob:null/worker'},
    importScripts: () => {},
    postMessage: (m) => {
      posted.push(m);
      if ((m.type === 'done' || m.type === 'error') && finished) finished();
    },
  };
  scope.self = scope;
  vm.createContext(scope);
  vm.runInContext(workerSource(), scope);
  return {
    posted,
    // `later` are handed over one by one after it, each in a task of its
    // own, as messages that come while the worker runs.
    send(message, later = []) {
      return new Promise((resolve) => {
        finished = () => resolve(posted);
        scope.onmessage({data: message});
        const next = () => {
          if (later.length === 0) return;
          scope.onmessage({data: later.shift()});
          setTimeout(next, 0);
        };
        setTimeout(next, 0);
      });
    },
  };
}

// The files below `dir`, or with `folders` its folders, parents first.
function walk(dir, base = dir, out = [], folders = false) {
  for (const name of readdirSync(dir).sort()) {
    const full = join(dir, name);
    const is_dir = statSync(full).isDirectory();
    if (is_dir === folders) out.push(relative(base, full));
    if (is_dir) walk(full, base, out, folders);
  }
  return out;
}

// The native program on a copy of `tree` with `args`, a driver beside it
// when given; its standard error and the files it wrote.
let runs = 0;
function runNative(tree, args, beside) {
  const dir = join(work, `native-${++runs}`);
  mkdirSync(join(dir, 'bin'), {recursive: true});
  cpSync(native, join(dir, 'bin', 'ksspack'));
  if (beside) writeFileSync(join(dir, 'bin', beside.name), beside.bytes);
  cpSync(tree, join(dir, 'tree'), {recursive: true});
  const before = new Set(walk(join(dir, 'tree')));
  const run = spawnSync(join(dir, 'bin', 'ksspack'), args, {cwd: join(dir, 'tree')});
  const outputs = new Map();
  for (const path of walk(join(dir, 'tree'))) {
    if (!before.has(path)) outputs.set(path, readFileSync(join(dir, 'tree', path)));
  }
  rmSync(dir, {recursive: true, force: true});
  return {status: run.status, stderr: run.stderr, outputs};
}

// The worker and the native program on one tree: the same status and
// messages (song by song, and before the first), the same outputs, each
// with its CRC; returns the worker's 'song' messages.
// With `batches`, the songs' files come after the 'run' message, in that
// many 'files' messages.
async function compare(tree, args, songs, beside = null, batches = 0) {
  const files = walk(tree).map((path) => ({path, bytes: new Uint8Array(readFileSync(join(tree, path)))}));
  const folders = walk(tree, tree, [], true);
  const worker = startWorker();
  const later = [];
  let first = files;
  if (batches > 0) {
    first = files.filter((f) => !songs.includes(f.path));
    const rest = files.filter((f) => songs.includes(f.path));
    const size = Math.ceil(rest.length / batches);
    for (let i = 0; i < batches; ++i) {
      later.push({type: 'files', files: rest.slice(i * size, (i + 1) * size), last: i === batches - 1});
    }
  }
  const posted = await worker.send({type: 'run', folders, files: first, args, songs, driver: beside, more: batches > 0}, later);
  const expected = runNative(tree, args, beside);
  assert.deepEqual(posted.filter((m) => m.type === 'error'), []);
  assert.equal(posted[0].type, 'ready');
  const done = posted.at(-1);
  assert.equal(done.type, 'done');
  assert.equal(done.status, expected.status);
  const rows = posted.filter((m) => m.type === 'song');
  assert.deepEqual(rows.map((m) => m.song), expected.status === 0 ? songs : []);
  rows.forEach((m, i) => assert.equal(m.index, i));
  const stderr = Buffer.concat([done.before, ...rows.map((m) => m.messages)]);
  assert.deepEqual(stderr, expected.stderr, `messages:\n${stderr}\nnative:\n${expected.stderr}`);
  // Each file written, by its last output (a song given twice through
  // two spellings of its path writes its output twice).
  const outputs = new Map();
  for (const m of rows) if (m.output) outputs.set(normalize(m.output.path), m);
  assert.deepEqual([...outputs.keys()].sort(), [...expected.outputs.keys()].sort());
  for (const [path, m] of outputs) {
    const bytes = expected.outputs.get(path);
    assert.ok(Buffer.from(m.output.bytes).equals(bytes), `${m.output.path}: not the native program's bytes`);
    assert.equal(m.output.crc, zlibCrc32(bytes), `${m.output.path}: CRC`);
    // Each output in a buffer of its own, and nothing of it left in a
    // buffer shared with another.
    assert.equal(m.output.bytes.byteOffset, 0);
    assert.equal(m.output.bytes.buffer.byteLength, bytes.length);
  }
  return {rows, done};
}

const song = (tree, path) => readFileSync(join(tree, path));

test('the end-to-end cases, song by song, as the native program', {skip: missing && 'no build given'}, async (t) => {
  const cases = join(work, 'cases');
  const made = spawnSync(join(import.meta.dirname, 'test', 'make_cases.sh'), [fixture, demo, cases]);
  assert.equal(made.status, 0, String(made.stderr));
  // A tree with a file larger than the worker takes is the page's to
  // refuse (its own tests): the worker never sees it.
  const largest = startWorker().posted[0].largestSong;
  for (const name of readdirSync(cases).sort()) {
    const tree = join(cases, name);
    const too_large = walk(tree).some((p) => statSync(join(tree, p)).size > largest);
    await t.test(name, {skip: too_large && 'a file larger than the worker takes'}, async () => {
      const songs = walk(tree).filter((p) => /\.mbm$/i.test(p));
      const {rows, done} = await compare(tree, ['-d', '1', '-s', '50', ...songs], songs);
      if (done.status !== 0) return;
      // The title put in is the song's, the kit one of the tree's files.
      for (const m of rows.filter((r) => r.output)) {
        assert.equal(m.title.length, 40);
        assert.ok(Buffer.from(song(tree, m.song)).includes(Buffer.from(m.title)), `${m.song}: title`);
        if (m.kit !== null) assert.ok(walk(tree).includes(m.kit), `${m.song}: kit ${m.kit}`);
      }
    });
  }
});

test('the kit and driver reported are the files the program read', {skip: missing && 'no build given'}, async () => {
  const cases = join(work, 'kit-cases');
  spawnSync(join(import.meta.dirname, 'test', 'make_cases.sh'), [fixture, demo, cases]);
  const tree = join(cases, 'kits', 'Songs');
  const songs = walk(tree).filter((p) => /\.mbm$/i.test(p));
  const {rows, done} = await compare(tree, songs, songs);
  assert.deepEqual({...done.driver}, {path: 'MBDRV.BIN', remembered: false});
  const kits = Object.fromEntries(rows.map((m) => [m.song, m.kit]));
  for (const [path, kit] of [
    ['named kit/TUNE.MBM', 'named kit/ROCK.MBK'],
    ['own name when the named kit is missing/TUNE.MBM', 'own name when the named kit is missing/TUNE.MBK'],
    ['refused kit, then the default/TUNE.MBM', 'refused kit, then the default/DEFAULT.MBK'],
    ['lower-case default kit/TUNE.MBM', 'lower-case default kit/Default.Mbk'],
    ['no kit at all/TUNE.MBM', null],
  ]) {
    assert.equal(kits[path], kit, path);
  }
  // A remembered driver lies beside the program: reported as such.
  const nodriver = join(cases, 'nodriver');
  const beside = {name: 'MBDRV.BIN', bytes: new Uint8Array(readFileSync(join(demo, 'MBDRV.BIN')))};
  const nodriver_songs = walk(nodriver).filter((p) => /\.mbm$/i.test(p));
  const remembered = await compare(nodriver, nodriver_songs, nodriver_songs, beside);
  assert.deepEqual({...remembered.done.driver}, {path: null, remembered: true});
  const none = await compare(nodriver, nodriver_songs, nodriver_songs);
  assert.equal(none.done.driver, null);
  assert.equal(Buffer.from(none.done.before).toString(), 'load error(MBDRV.BIN).\n');
});

// A tree of its own: the demo's driver and kit, and songs made by the
// fixture tool (through the shell, so that a kit name can hold bytes
// that are no UTF-8): [path, 'key=value ...' as shell words].
function fixtureTree(name, songs) {
  const tree = join(work, name);
  mkdirSync(tree, {recursive: true});
  cpSync(join(demo, 'MBDRV.BIN'), join(tree, 'MBDRV.BIN'));
  cpSync(join(demo, 'DEMO.MBK'), join(tree, 'DEMO.MBK'));
  for (const [path, words] of songs) {
    mkdirSync(join(tree, path, '..'), {recursive: true});
    const made = spawnSync('bash', ['-c', `"$0" song "$1" ${words}`, fixture, join(tree, path)]);
    assert.equal(made.status, 0, String(made.stderr));
  }
  return tree;
}

test('a 50 MB song and outputs used again: whole, each its own, as native', {skip: missing && 'no build given'}, async () => {
  const tree = fixtureTree('big', [
    ['BIG.MBM', 'size=50000000 kit=DEMO'],
    ['A/TUNE.MBM', 'kit=NONE'],
    ['B/TUNE.MBM', 'kit=NONE title=one'],
    ['B/TUNE.mbm', 'kit=NONE title=two'],
  ]);
  // The same song twice (it replaces its own output), two songs of one
  // output (the second may not replace the first's, emptied in the
  // worker's tree once it was handed over), the big one.
  const songs = ['A/TUNE.MBM', 'A/./TUNE.MBM', 'B/TUNE.MBM', 'B/TUNE.mbm', 'BIG.MBM'];
  const {rows} = await compare(tree, songs, songs);
  assert.ok(rows[0].output && rows[1].output);
  assert.equal(rows[3].output, null);
  assert.match(Buffer.from(rows[3].messages).toString(), /^load error\(B\/NONE\.MBK\)\.\nload error\(B\/TUNE\.KSS\)\.\n$/);
  assert.ok(rows[4].output.bytes.length > 50000000);
  assert.equal(rows[4].kit, 'DEMO.MBK');
});

test('message bytes that are no UTF-8 reach the page as written', {skip: missing && 'no build given'}, async () => {
  // Kit names of Latin-1 and of Shift-JIS half-width katakana, and a
  // song path of UTF-8: each message names them.
  const tree = fixtureTree('bytes', [
    ['CAFE.MBM', "kit=$'CAF\\xe9'"],
    ['KANA.MBM', "kit=$'\\xb6\\xc5'"],
    ['Café 表.MBM', 'kit=NOKIT'],
  ]);
  const songs = ['CAFE.MBM', 'KANA.MBM', 'Café 表.MBM', 'MISSING.MBM'];
  const {rows} = await compare(tree, songs, songs);
  const latin1 = Buffer.concat([Buffer.from('load error(CAF'), Buffer.from([0xe9]), Buffer.from('.MBK).\n')]);
  assert.deepEqual(Buffer.from(rows[0].messages), latin1);
  const kana = Buffer.concat([Buffer.from('load error('), Buffer.from([0xb6, 0xc5]), Buffer.from('.MBK).\n')]);
  assert.deepEqual(Buffer.from(rows[1].messages), kana);
  assert.deepEqual(Buffer.from(rows[2].messages), Buffer.from('load error(NOKIT.MBK).\n'));
  assert.deepEqual(Buffer.from(rows[3].messages), Buffer.from('load error(MISSING.MBM).\n'));
});

test('a folder given without a file in it is still in the way of an output', {skip: missing && 'no build given'}, async () => {
  const tree = fixtureTree('folders', [['TUNE.MBM', 'kit=DEMO']]);
  mkdirSync(join(tree, 'TUNE.KSS'));
  mkdirSync(join(tree, 'EMPTY', 'DEEPER'), {recursive: true});
  const {rows} = await compare(tree, ['TUNE.MBM'], ['TUNE.MBM']);
  assert.deepEqual(Buffer.from(rows[0].messages), Buffer.from('load error(TUNE.KSS).\n'));
});

test('songs whose files come while the program runs, as when all come at once', {skip: missing && 'no build given'}, async () => {
  const songs = [];
  const made = [];
  for (let i = 0; i < 12; ++i) {
    const path = `${i % 3 === 0 ? 'A/' : ''}S${String(i).padStart(2, '0')}.MBM`;
    songs.push(path);
    made.push([path, i === 5 ? 'kit=NONE' : 'kit=DEMO']);
  }
  const tree = fixtureTree('batches', made);
  cpSync(join(demo, 'DEMO.MBK'), join(tree, 'A', 'DEMO.MBK'));
  // A song given twice, and one that is no file: the program waits for
  // it until the last files have come.
  const args = ['-d', '2', ...songs.slice(0, 6), 'MISSING.MBM', ...songs.slice(6), songs[0]];
  for (const batches of [1, 4, 12]) {
    const {rows} = await compare(tree, args, args.slice(2), null, batches);
    assert.deepEqual(Buffer.from(rows[6].messages), Buffer.from('load error(MISSING.MBM).\n'));
  }
});
