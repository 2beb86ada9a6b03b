// SPDX-License-Identifier: MIT
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {buildTree, commandLine, filesToRead, fileKind, givenSummary, runArgs, sameFile} from './tree.mjs';

let clock = 1;
// A file as a picker hands it: a name, a size and a time; each call is
// another file on disk.
const file = (path, size = 1000) => ({name: path.slice(path.lastIndexOf('/') + 1), size, lastModified: clock++});
// Given files, each [path, group] or [path, group, file].
const give = (list) => list.map(([path, group, f]) => ({path, group, file: f || file(path)}));
const kLargest = 1 << 30;
const paths = (tree) => tree.files.map((f) => f.path);

test('every file keeps its full path; same names in other folders are other files', () => {
  const tree = buildTree(give([['A/TUNE.MBM', 1], ['A/ROCK.MBK', 1], ['B/TUNE.MBM', 2], ['MBDRV.BIN', 3]]), kLargest);
  assert.equal(tree.top, '');
  assert.deepEqual(paths(tree), ['A/ROCK.MBK', 'A/TUNE.MBM', 'B/TUNE.MBM', 'MBDRV.BIN']);
  assert.deepEqual(tree.songs, ['A/TUNE.MBM', 'B/TUNE.MBM']);
  assert.deepEqual(tree.refused, []);
});

test('one folder given alone is the top; folders of other names beside it are not', () => {
  const alone = buildTree(give([['songs/TUNE.MBM', 1], ['songs/MBDRV.BIN', 1], ['songs/sub/X.MBM', 1]]), kLargest);
  assert.equal(alone.top, 'songs');
  assert.deepEqual(paths(alone), ['MBDRV.BIN', 'TUNE.MBM', 'sub/X.MBM']);
  assert.equal(alone.files.find((f) => f.path === 'MBDRV.BIN').kind, 'driver');
  // Two folders and no file at the top: the top is above them, and a
  // driver inside one of them is no driver of the run.
  const two = buildTree(give([['A/ONE.MBM', 1], ['A/MBDRV.BIN', 1], ['B/TWO.MBM', 2]]), kLargest);
  assert.equal(two.top, '');
  assert.equal(two.files.find((f) => f.path === 'A/MBDRV.BIN').kind, 'deep-driver');
  assert.match(givenSummary(two, null).lines.join('\n'), /A\/MBDRV\.BIN: the driver must be at the top/);
});

test('two different files of one path are both refused with a message; the same file twice counts once', () => {
  const cases = [
    // two picks of files, each holding a TUNE.MBM of its own
    {given: [['TUNE.MBM', 1], ['ONE.MBM', 1], ['TUNE.MBM', 2]], top: '', kept: ['ONE.MBM'], refused: ['TUNE.MBM']},
    // two picked folders of one name
    {given: [['songs/TUNE.MBM', 1], ['songs/A.MBM', 1], ['songs/TUNE.MBM', 2], ['songs/B.MBM', 2]],
      top: 'songs', kept: ['A.MBM', 'B.MBM'], refused: ['TUNE.MBM']},
    // a file of a name a folder has too
    {given: [['X.MBK', 1], ['X.MBK/TUNE.MBM', 2]], top: '', kept: ['X.MBK/TUNE.MBM'], refused: ['X.MBK']},
  ];
  for (const c of cases) {
    const tree = buildTree(give(c.given), kLargest);
    assert.equal(tree.top, c.top);
    assert.deepEqual(paths(tree), c.kept, JSON.stringify(c.given));
    assert.deepEqual(tree.refused.map((r) => r.path), c.refused);
    for (const r of tree.refused) assert.match(r.why, /^Not used: /);
  }
  // The same file again (the page gives it as the one File), or files
  // the page never reads, are no clash.
  const same = file('TUNE.MBM');
  const again = buildTree(give([['TUNE.MBM', 1, same], ['TUNE.MBM', 2, same], ['notes.txt', 1], ['notes.txt', 2]]), kLargest);
  assert.deepEqual(paths(again), ['TUNE.MBM', 'notes.txt']);
  assert.deepEqual(again.refused, []);
  const folders = buildTree(give([['songs/A.MBM', 1], ['songs/B.MBM', 2]]), kLargest);
  assert.match(givenSummary(folders, null).lines.join('\n'), /A folder named songs was given 2 times/);
});

test('a file given again is the same when its bytes are', async () => {
  const blob = (text) => new Blob([text]);
  const cases = [
    ['A/TUNE.MBM', blob('song one'), blob('song one'), true],
    ['A/TUNE.MBM', blob('song one'), blob('song two'), false],
    ['A/TUNE.MBM', blob('song'), blob('song one'), false],
    ['A/notes.txt', blob('notes one'), blob('notes two'), true],
  ];
  for (const [path, a, b, same] of cases) assert.equal(await sameFile(path, a, b), same, `${path}`);
  // A file that cannot be read is no proof of anything.
  const unreadable = {size: 4, arrayBuffer: () => Promise.reject(new Error('NotReadableError'))};
  assert.equal(await sameFile('X.MBK', unreadable, blob('abcd')), false);
});

test('names a picker rewrote, or that cannot be a path, are refused and the rest stays', () => {
  const bad = ['f/../x.MBM', 'f/./x.MBM', 'f/C:/Windows/x.MBM', 'f/a\\b.MBM', 'f//x.MBM', 'f/x:y.MBK'];
  const tree = buildTree(give([...bad.map((p) => [p, 1]), ['f/GOOD.MBM', 1]]), kLargest);
  assert.deepEqual(paths(tree), ['GOOD.MBM']);
  assert.deepEqual(tree.refused.map((r) => r.path).sort(), bad.slice().sort());
  assert.equal(tree.top, 'f');
});

test('only songs, kits and the driver at the top are read; every folder is made', () => {
  assert.deepEqual(['A.MBM', 'a.mbm', 'K.MBK', 'k.Mbk', 'MBDRV.BIN', 'mbr143.001', 'sub/MBDRV.BIN', 'V.MP4', 'T.KSS', 'MBDRV.BIN.bak']
    .map(fileKind), ['song', 'song', 'kit', 'kit', 'driver', 'driver', 'deep-driver', 'other', 'other', 'other']);
  const tree = buildTree(give([['r/DIRTUNE.MBM', 1], ['r/DIRTUNE.KSS/README.TXT', 1], ['r/video/big.mp4', 1, file('big.mp4', 2.2e9)],
    ['r/deep/er/MBDRV.BIN', 1]]), kLargest);
  assert.deepEqual(filesToRead(tree).map((f) => f.path), ['DIRTUNE.MBM']);
  assert.deepEqual(tree.folders, ['DIRTUNE.KSS', 'deep', 'deep/er', 'video']);
  assert.deepEqual(tree.refused, [], 'a large file that is not read is no problem');
});

test('a song or kit too big for the browser gets its own message; the others stay', () => {
  const tree = buildTree(give([['BIG.MBM', 1, file('BIG.MBM', 5000)], ['BIG.MBK', 1, file('BIG.MBK', 5000)], ['OK.MBM', 1]]), 4096);
  assert.deepEqual(paths(tree), ['OK.MBM']);
  assert.deepEqual(tree.refused.map((r) => r.path), ['BIG.MBK', 'BIG.MBM']);
  assert.match(tree.refused[1].why, /5,000 bytes are more than this browser can take/);
});

test('what is given is said before Convert', () => {
  const say = (given, remembered = null) => givenSummary(buildTree(give(given), kLargest), remembered);
  const cases = [
    {given: [], ready: false, says: [/Nothing given yet/]},
    {given: [['ROCK.MBK', 1]], ready: false, says: [/0 songs, 1 kit\./, /A song is needed/, /No driver: give MBDRV\.BIN/]},
    {given: [['MBDRV.BIN', 1]], ready: false, says: [/Driver: MBDRV\.BIN, given at the top/, /A song is needed/]},
    {given: [['A/X.MBM', 1], ['A/K.MBK', 1], ['A/notes.txt', 1]], ready: true, says: [/1 song, 1 kit, 1 other file \(not read\), in the folder A\./, /No driver/]},
  ];
  for (const c of cases) {
    const s = say(c.given);
    assert.equal(s.ready, c.ready);
    for (const re of c.says) assert.match(s.lines.join('\n'), re, JSON.stringify(c.given));
  }
  const remembered = say([['X.MBM', 1]], {name: 'MBDRV.BIN', bytes: new Uint8Array(600)});
  assert.match(remembered.lines.join('\n'), /the one remembered in this browser \(MBDRV\.BIN, 600 bytes\) is used/);
});

test('the arguments and the command line are what a terminal at the top takes', () => {
  const args = runArgs(1, 50, ['Vol 2/INTRO.MBM', "it's.MBM", 'A.MBM']);
  assert.deepEqual(args, ['-d', '1', '-s', '50', 'Vol 2/INTRO.MBM', "it's.MBM", 'A.MBM']);
  assert.equal(commandLine(args), "ksspack -d 1 -s 50 'Vol 2/INTRO.MBM' 'it'\\''s.MBM' A.MBM");
});
