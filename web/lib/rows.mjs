// SPDX-License-Identifier: MIT
// The results table: one row per song, its messages as the program wrote
// them, what they mean in plain words, and which rows are shown.

// Rows shown at once; the rest behind "Show all songs".
export const kRowsShown = 500;

// The program's standard-error bytes as lines (without their '\n'). A
// byte that is no part of UTF-8 shows as U+FFFD; the ASCII after it stays.
export function messageLines(bytes) {
  if (!bytes || bytes.length === 0) return [];
  const text = new TextDecoder('utf-8', {fatal: false}).decode(bytes);
  const lines = text.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  return lines;
}

// A path as a terminal's messages show it, for the key of a name on a
// file system that ignores letter case (Windows, macOS).
export function caseKey(path) {
  let key = '';
  for (const c of path) {
    const upper = c.toUpperCase();
    key += upper.length === c.length ? upper : c;
  }
  return key;
}

// The songs whose output has the name of an earlier output of the run
// but for letter case: one file once unpacked on Windows or macOS, where
// ksspack itself says "load error(NAME)." for the second and writes
// nothing. Returns the indexes of those songs.
export function caseClashes(songs) {
  const clashes = new Set();
  const clashing = clashCheck();
  songs.forEach((song, i) => {
    if (song && song.output && clashing(song.output.path)) clashes.add(i);
  });
  return clashes;
}

// The same, one output at a time in the run's order: the function it
// returns says whether an output of that path clashes with an earlier one.
export function clashCheck() {
  const seen = new Map();
  return (path) => {
    const key = caseKey(path);
    if (seen.has(key)) return seen.get(key) !== path;
    seen.set(key, path);
    return false;
  };
}

// The row of one song from the worker's report: {song, lines, output,
// kit, title, clash}. A song whose output clashes (see caseClashes) loses
// it and gets the line ksspack writes on Windows.
export function songRow(m, clash) {
  const lines = messageLines(m.messages);
  let output = m.output;
  if (clash && output) {
    lines.push(`load error(${output.path}).`);
    output = null;
  }
  return {song: m.song, lines, output, kit: output ? m.kit : null, title: m.title, clash: !!clash, page: null};
}

// A song the page did not hand the program, with the page's reason.
export function refusedRow(path, why) {
  return {song: path, lines: [], output: null, kit: null, title: null, clash: false, page: why};
}

// "converted", "converted, with messages" or "not converted".
export function outcome(row) {
  if (!row.output) return 'not converted';
  return row.lines.length ? 'converted, with messages' : 'converted';
}

// The order rows are shown in: when there are more than `limit`, those
// with messages (or not converted) first, each part in song order.
export function rowOrder(rows, limit = kRowsShown) {
  if (rows.length <= limit) return rows.slice();
  const noted = (r) => r.lines.length > 0 || !r.output;
  return rows.filter(noted).concat(rows.filter((r) => !noted(r)));
}

const kKitRule = 'A kit is an .MBK file of at least 32,824 bytes beside the song.';

// One message line of a song's row, in plain words: what happened and
// what to do. `row` is the song's row.
export function explainLine(line, row) {
  const m = /^(load|format) error\((.*)\)\.$/.exec(line);
  if (!m) return '';
  const [, kind, path] = m;
  const name = path.slice(path.lastIndexOf('/') + 1);
  if (path === row.song) {
    return kind === 'load'
      ? 'The song could not be read: it is missing, not a file, or shorter than the 512 bytes of the smallest MBM song. No KSS file was written.'
      : 'This file is not an MBM song (its first byte is FF). No KSS file was written.';
  }
  if (/\.mbk$/i.test(path)) {
    if (row.output && row.kit) return `The song names the kit ${name}, which is missing or too short; the KSS file holds ${row.kit} instead. ${kKitRule}`;
    if (row.output) return `Written without a kit: put ${name} beside the song. ${kKitRule}`;
    return `The song names the kit ${name}, which is missing or too short.`;
  }
  if (/\.kss$/i.test(path)) {
    if (row.clash) {
      return 'Another song of this run has an output of this name but for letter case; Windows and macOS keep one of them only, so this one is not written (ksspack on Windows says the same). Rename one of the songs.';
    }
    return 'The KSS file could not be written: a folder of that name is in the way, another song of this run has that output, or the name is the song itself.';
  }
  return '';
}

// The title bytes the program put in the output, for display: printable
// ASCII as it is, other bytes as a middle dot, up to a zero byte.
export function titleText(bytes) {
  if (!bytes) return '';
  let text = '';
  for (const b of bytes) {
    if (b === 0) break;
    text += b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '\u00b7';
  }
  return text.trim();
}

// The summary line of a run.
export function runSummary(rows, status, remembered_used) {
  if (status === 1) return 'Nothing was converted: no driver loaded.';
  const written = rows.filter((r) => r.output).length;
  const noted = rows.filter((r) => r.lines.length || r.page).length;
  return `${written.toLocaleString('en')} of ${rows.length.toLocaleString('en')} song${rows.length === 1 ? '' : 's'} converted` +
    (noted ? `, ${noted.toLocaleString('en')} with messages.` : '.') +
    (remembered_used ? ' The driver remembered in this browser was used.' : '');
}

// The name a single download is saved under: the output's own name.
export function downloadName(path) {
  return path.slice(path.lastIndexOf('/') + 1);
}
