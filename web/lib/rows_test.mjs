// SPDX-License-Identifier: MIT
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {caseClashes, clashCheck, explainLine, messageLines, outcome, refusedRow, rowOrder, runSummary, songRow} from './rows.mjs';

const bytes = (...parts) => Uint8Array.from(parts.flatMap((p) => (typeof p === 'string' ? [...Buffer.from(p, 'latin1')] : p)));

test('messages are the program bytes decoded: a byte that is no UTF-8 is one U+FFFD and the ASCII after it stays', () => {
  const cases = [
    [bytes('load error(CAF', [0xe9], '.MBK).\n'), ['load error(CAF\ufffd.MBK).']],
    // Shift-JIS half-width katakana: bytes A1 to DF, each alone
    [bytes('load error(', [0xb1, 0xb2, 0xdf], '.MBK).\n'), ['load error(\ufffd\ufffd\ufffd.MBK).']],
    [bytes('load error(Caf\u00c3\u00a9.MBM).\nformat error(X.MBM).\n'), ['load error(Café.MBM).', 'format error(X.MBM).']],
    [new Uint8Array(0), []],
    [null, []],
  ];
  for (const [input, lines] of cases) assert.deepEqual(messageLines(input), lines);
});

test('outputs whose names differ only in letter case: the second is not written and says so as on Windows', () => {
  const song = (path, output) => ({song: path, messages: new Uint8Array(0), output: output && {path: output, bytes: null, crc: 0}, kit: null, title: null});
  const songs = [song('TUNE.MBM', 'TUNE.KSS'), song('tune.mbm', 'tune.KSS'), song('A/x.mbm', 'A/x.KSS'), song('a/X.MBM', 'a/X.KSS'),
    song('B.MBM', null), song('Straße.MBM', 'Straße.KSS'), song('STRASSE.MBM', 'STRASSE.KSS')];
  const clashes = caseClashes(songs);
  assert.deepEqual([...clashes], [1, 3]);
  // One at a time, as the outputs come: the same ones clash.
  const clashing = clashCheck();
  assert.deepEqual(songs.filter((s) => s.output).map((s) => clashing(s.output.path)), [false, true, false, true, false, false]);
  const row = songRow(songs[1], true);
  assert.equal(row.output, null);
  assert.deepEqual(row.lines, ['load error(tune.KSS).']);
  assert.match(explainLine(row.lines[0], row), /letter case/);
  assert.equal(outcome(row), 'not converted');
});

test('kit messages say the outcome and what to do', () => {
  const row = (kit, output = {path: 'A/TUNE.KSS'}) => ({song: 'A/TUNE.MBM', lines: [], output, kit, clash: false});
  assert.equal(explainLine('load error(A/ROCK.MBK).', row(null)).split('. ')[0], 'Written without a kit: put ROCK.MBK beside the song');
  assert.match(explainLine('load error(A/ROCK.MBK).', row('A/DEFAULT.MBK')), /the KSS file holds A\/DEFAULT\.MBK instead/);
  assert.match(explainLine('load error(A/TUNE.MBM).', row(null, null)), /could not be read.*No KSS file was written/);
  assert.match(explainLine('format error(A/TUNE.MBM).', row(null, null)), /not an MBM song/);
  assert.match(explainLine('load error(A/TUNE.KSS).', row(null, null)), /could not be written/);
  assert.equal(explainLine('something else', row(null)), '');
});

test('past the rows shown, rows with messages come first; all rows stay reachable', () => {
  const rows = [];
  for (let i = 0; i < 700; ++i) rows.push({song: `S${i}.MBM`, lines: i % 100 === 99 ? ['load error(x).'] : [], output: i === 5 ? null : {}});
  const order = rowOrder(rows, 500);
  assert.equal(order.length, 700);
  assert.deepEqual(order.slice(0, 8).map((r) => r.song), ['S5.MBM', 'S99.MBM', 'S199.MBM', 'S299.MBM', 'S399.MBM', 'S499.MBM', 'S599.MBM', 'S699.MBM']);
  assert.equal(order[8].song, 'S0.MBM');
  assert.deepEqual(rowOrder(rows.slice(0, 10), 500).map((r) => r.song), rows.slice(0, 10).map((r) => r.song));
});

test('a row says converted only for an output the user can get; the summary counts the same', () => {
  const rows = [songRow({song: 'A.MBM', messages: null, output: {path: 'A.KSS'}, kit: 'K.MBK', title: null}, false),
    songRow({song: 'B.MBM', messages: bytes('load error(K.MBK).\n'), output: {path: 'B.KSS'}, kit: null, title: null}, false),
    songRow({song: 'C.MBM', messages: bytes('load error(C.MBM).\n'), output: null, kit: null, title: null}, false),
    refusedRow('D.MBM', 'Not read: too big.')];
  assert.deepEqual(rows.map(outcome), ['converted', 'converted, with messages', 'not converted', 'not converted']);
  assert.equal(runSummary(rows, 0, false), '2 of 4 songs converted, 3 with messages.');
  assert.equal(runSummary(rows, 1, false), 'Nothing was converted: no driver loaded.');
});
