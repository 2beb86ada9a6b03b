// SPDX-License-Identifier: MIT
// The tree the user gives, as the program will see it: every file by its
// full path from the top, which of them the page reads (songs, kits and
// the driver at the top; nothing else), which it refuses and why, and the
// arguments of the run. Nothing here decides a conversion: the program
// finds the driver, the kits and the output names by its own rules.

// The driver's names; the program looks for them at the top (its
// current folder), in any letter case.
export const kDriverNames = ['MBDRV.BIN', 'MBR143.001'];

// A file of a kind the program may open, by its last name.
export function fileKind(path) {
  const slash = path.lastIndexOf('/');
  const name = path.slice(slash + 1);
  if (/\.mbm$/i.test(name)) return 'song';
  if (/\.mbk$/i.test(name)) return 'kit';
  if (kDriverNames.includes(name.toUpperCase())) return slash < 0 ? 'driver' : 'deep-driver';
  return 'other';
}

// Why a path given cannot be a path of the tree, or null. A browser shows
// a file whose name holds '\' as folders ('..\x.MBM' as '../x.MBM'), and
// the program takes '\' and ':' as separators, so such a name would not
// be the file the user gave.
export function pathProblem(path) {
  const parts = path.split('/');
  for (const part of parts) {
    if (part === '' || part === '.' || part === '..') {
      return `the name holds a part "${part}" that cannot be a folder or file name (the browser may have turned a \\ of the name into a /)`;
    }
    if (part.includes('\\')) return 'the name holds a \\, which ksspack reads as a folder separator';
    if (part.includes(':')) return 'the name holds a :, which ksspack reads as a drive or folder separator';
    if (part.includes('\0')) return 'the name holds a zero character';
  }
  return null;
}

// The most bytes compared to tell a file given again from another.
export const kLargestCompared = 64 << 20;

// Whether a file (a Blob) given again at `path` is the one given there
// before: equal bytes; for a file the page never reads, equal size.
export async function sameFile(path, a, b) {
  if (a === b) return true;
  if (a.size !== b.size) return false;
  if (fileKind(path) === 'other') return true;
  if (a.size > kLargestCompared) return false;
  try {
    const [x, y] = (await Promise.all([a.arrayBuffer(), b.arrayBuffer()])).map((buffer) => new Uint8Array(buffer));
    for (let i = 0; i < x.length; ++i) if (x[i] !== y[i]) return false;
    return true;
  } catch (error) {
    return false;
  }
}

// Paths compared as JavaScript orders strings, the order of the songs
// in the arguments.
export function byPath(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

// The tree from what was given: `given` lists {path, file, group} in the
// order given, `path` as the picker or drop gave it (a folder's files
// with the folder's name first), `group` the pick or drop it came in.
// `largest` is the most bytes the page reads of one file.
// Returns {top, files: [{path, file, kind}], folders, refused: [{path, why, kind}],
// notes: [text], songs: [path]}. The program runs in `top`: the folder
// given when one folder (or folders of one name) is all that was given,
// else the top that holds them all ('').
export function buildTree(given, largest) {
  const refused = [];
  const notes = [];
  const kept = [];
  for (const g of given) {
    const path = g.path.replace(/^\/+/, '');
    const why = pathProblem(path);
    if (why) refused.push({path, why: `Not used: ${why}.`, kind: fileKind(path)});
    else kept.push({path, file: g.file, group: g.group});
  }
  let top = null;
  const groups_of = new Map();
  for (const g of kept) {
    const slash = g.path.indexOf('/');
    const first = slash < 0 ? '' : g.path.slice(0, slash);
    if (first) {
      if (!groups_of.has(first)) groups_of.set(first, new Set());
      groups_of.get(first).add(g.group);
    }
    if (top === null) top = first;
    else if (top !== first) top = '';
  }
  top = top || '';
  const cut = top ? top.length + 1 : 0;
  // One path, one file: two files of one path (two picks, or two
  // folders of one name) are both refused with a message, for one folder
  // on disk cannot hold both and their outputs would share a name. (The
  // page gives the same file again as the one File: see addGiven.) Files
  // never read may share a path: only their folder matters.
  const by_path = new Map();
  for (const g of kept) {
    const path = g.path.slice(cut);
    const entry = by_path.get(path);
    if (!entry) by_path.set(path, {path, file: g.file, clash: false});
    else if (entry.file !== g.file && fileKind(path) !== 'other') {
      entry.clash = true;
    }
  }
  const folders = new Set();
  for (const path of by_path.keys()) {
    for (let i = path.indexOf('/'); i >= 0; i = path.indexOf('/', i + 1)) folders.add(path.slice(0, i));
  }
  const files = [];
  for (const entry of by_path.values()) {
    const kind = fileKind(entry.path);
    if (entry.clash) {
      refused.push({path: entry.path, kind, why: 'Not used: two different files of this path were given (from two picks, or two folders of one name); one folder cannot hold both. Give them one at a time, or in folders of different names.'});
    } else if (folders.has(entry.path)) {
      refused.push({path: entry.path, kind, why: 'Not used: a folder of this name was given too; one folder cannot hold a file and a folder of one name.'});
    } else if (kind !== 'other' && kind !== 'deep-driver' && entry.file.size > largest) {
      refused.push({path: entry.path, kind, why: `Not read: ${entry.file.size.toLocaleString('en')} bytes are more than this browser can take at once (${largest.toLocaleString('en')}).`});
    } else {
      files.push({path: entry.path, file: entry.file, kind});
    }
  }
  for (const [name, groups] of groups_of) {
    if (groups.size > 1) notes.push(`A folder named ${name} was given ${groups.size} times: its files are taken as one folder.`);
  }
  files.sort((a, b) => byPath(a.path, b.path));
  refused.sort((a, b) => byPath(a.path, b.path));
  const songs = files.filter((f) => f.kind === 'song').map((f) => f.path);
  return {top, files, folders: [...folders].sort(byPath), refused, notes, songs};
}

// The files of the tree the page reads: songs, kits and the driver at the
// top. Every other file stays unread; its folder is still made.
export function filesToRead(tree) {
  return tree.files.filter((f) => f.kind === 'song' || f.kind === 'kit' || f.kind === 'driver');
}

// The arguments of the run, as a terminal at the top would take them.
export function runArgs(device, sync, songs) {
  return ['-d', String(device), '-s', String(sync), ...songs];
}

// One argument as a POSIX shell reads it back unchanged.
export function quoteArg(arg) {
  return /^[A-Za-z0-9_.,+/:=@%-]+$/.test(arg) ? arg : "'" + arg.replace(/'/g, "'\\''") + "'";
}

export function commandLine(args) {
  return ['ksspack', ...args.map(quoteArg)].join(' ');
}

const plural = (n, one, many) => `${n.toLocaleString('en')} ${n === 1 ? one : many}`;

// What the page says of what was given, before Convert: {lines, ready}.
// `remembered` is the driver kept in this browser ({name, bytes}) or null.
export function givenSummary(tree, remembered) {
  const count = (kind) => tree.files.filter((f) => f.kind === kind).length;
  const songs = count('song');
  const kits = count('kit');
  const drivers = tree.files.filter((f) => f.kind === 'driver');
  const deep = tree.files.filter((f) => f.kind === 'deep-driver');
  const others = count('other');
  const given = tree.files.length + tree.refused.length;
  if (given === 0) {
    return {
      ready: false,
      lines: ['Nothing given yet. Give your songs (.MBM files), their kits (.MBK files) and the driver (MBDRV.BIN or MBR143.001).'],
    };
  }
  const lines = [];
  lines.push(`${plural(songs, 'song', 'songs')}, ${plural(kits, 'kit', 'kits')}` +
    (others ? `, ${plural(others, 'other file', 'other files')} (not read)` : '') +
    (tree.top ? `, in the folder ${tree.top}.` : '.'));
  if (drivers.length) {
    lines.push(`Driver: ${drivers.map((d) => d.path).join(' and ')}, given at the top.`);
  } else if (remembered) {
    lines.push(`Driver: none given; the one remembered in this browser (${remembered.name}, ${remembered.bytes.length.toLocaleString('en')} bytes) is used.`);
  } else {
    lines.push('No driver: give MBDRV.BIN (or MBR143.001) at the top of what you give, beside the songs or their folders. It comes with the music editor; this page has none.');
  }
  if (deep.length && !drivers.length) {
    lines.push(`${deep.map((d) => d.path).join(', ')}: the driver must be at the top of what you give, not in a folder. Give it as a file too.`);
  }
  if (songs === 0) lines.push('A song is needed: give at least one .MBM file.');
  lines.push(...tree.notes);
  if (tree.refused.length) lines.push(`${plural(tree.refused.length, 'file is', 'files are')} not used: see the list below.`);
  return {ready: songs > 0, lines};
}
