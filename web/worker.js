// SPDX-License-Identifier: MIT
// The page's worker: each Convert is one run of the program's own main, a
// fresh instance of it, over an in-memory tree of the files given. It
// watches what the program opens and renames (which song it is at, which
// files it read, which outputs it named) and sends the outputs into one
// zip as they come, so that none of them stays in memory after it. The
// conversion itself is the program's alone.
// Built into the page after fflate and the program's glue (createKsspack)
// and the program's code, KSSPACK_WASM, as base64.
'use strict';

// The top of the tree: the program's current folder. The program's own
// file lies in a folder of its own, where a remembered driver is put when
// the tree has none (the program looks there first).
const kTree = '/tree';
const kProgramFolder = '/ksspack';
const kProgram = kProgramFolder + '/ksspack';
// Zip bytes are sent to the page in pieces of about this size.
const kZipPiece = 4 << 20;
// The least room of a file written in the tree.
const kFileCapacity = 64 << 10;
// Progress is reported at most this often (milliseconds).
const kProgressEvery = 100;

let compiled = null;

function programModule() {
  if (compiled === null) {
    const text = atob(KSSPACK_WASM);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    compiled = new WebAssembly.Module(bytes);
  }
  return compiled;
}

// "/tree/a/./b/../c" -> "/tree/a/c"
function normalPath(path) {
  const parts = [];
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') parts.pop();
    else parts.push(part);
  }
  return '/' + parts.join('/');
}

// A path of the tree as the program's messages show it: relative to its
// current folder.
function treeRelative(path) {
  return path.startsWith(kTree + '/') ? path.slice(kTree.length + 1) : path;
}

const encoder = new TextEncoder();
// An ASCII name (the most) is as long as its text; others are encoded.
function utf8Length(text) {
  return /^[\x00-\x7f]*$/.test(text) ? text.length : encoder.encode(text).length;
}

// CRC-32 of the zip (the polynomial of zip and zlib), 16 bytes a step:
// fflate's own takes one byte a step, which cost the 10,000-song run more
// than a second. The zip takes it as an entry's `crc`, a field of its
// input streams.
const kCrcTables = (() => {
  const t = new Int32Array(16 * 256);
  for (let i = 0; i < 256; ++i) {
    let c = i;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[i] = c;
  }
  for (let i = 0; i < 256; ++i) {
    for (let k = 1; k < 16; ++k) t[k * 256 + i] = t[(t[(k - 1) * 256 + i] & 255)] ^ (t[(k - 1) * 256 + i] >>> 8);
  }
  return t;
})();
function crc32(d) {
  const t = kCrcTables;
  let c = -1;
  let i = 0;
  for (const n = d.length - 16; i <= n; i += 16) {
    c ^= d[i] | (d[i + 1] << 8) | (d[i + 2] << 16) | (d[i + 3] << 24);
    c =
      t[3840 + (c & 255)] ^
      t[3584 + ((c >>> 8) & 255)] ^
      t[3328 + ((c >>> 16) & 255)] ^
      t[3072 + (c >>> 24)] ^
      t[2816 + d[i + 4]] ^
      t[2560 + d[i + 5]] ^
      t[2304 + d[i + 6]] ^
      t[2048 + d[i + 7]] ^
      t[1792 + d[i + 8]] ^
      t[1536 + d[i + 9]] ^
      t[1280 + d[i + 10]] ^
      t[1024 + d[i + 11]] ^
      t[768 + d[i + 12]] ^
      t[512 + d[i + 13]] ^
      t[256 + d[i + 14]] ^
      t[d[i + 15]];
  }
  for (const n = d.length; i < n; ++i) c = t[(c ^ d[i]) & 255] ^ (c >>> 8);
  return ~c;
}

// The zip of the outputs, sent to the page piece by piece: the chunks
// that fflate gives, each on a buffer of its own, which is handed over
// (not copied), about kZipPiece bytes a message.
function makeZipSink() {
  const sink = {length: 0, parts: [], used: 0};
  sink.flush = () => {
    if (sink.parts.length === 0) return;
    postMessage({type: 'zip', parts: sink.parts}, sink.parts.map((part) => part.buffer));
    sink.parts = [];
    sink.used = 0;
  };
  sink.zip = new fflate.Zip((error, chunk, final) => {
    if (error) throw error;
    sink.parts.push(chunk);
    sink.used += chunk.length;
    sink.length += chunk.length;
    if (sink.used >= kZipPiece) sink.flush();
    if (final) {
      sink.flush();
      postMessage({type: 'zipEnd', length: sink.length});
    }
  });
  // Adds one output, stored as it is; returns where its bytes lie in the
  // zip (after the entry's header), so the page can hand out each file
  // as a slice of the zip.
  sink.add = (name, bytes) => {
    // Stored as it is, its CRC and size given (the fields fflate reads
    // of an input stream when its last piece comes).
    const entry = {filename: name, compression: 0, size: bytes.length, crc: crc32(bytes)};
    const data_offset = sink.length + 30 + utf8Length(name);
    sink.zip.add(entry);
    entry.ondata(null, bytes, true);
    return data_offset;
  };
  return sink;
}

// One run of the program. `given` lists the tree's files ({path, bytes});
// `driver` is a remembered driver ({name, bytes}) to put beside the
// program, or null. Returns what the run did, song by song.
function runProgram(given, args, songs, driver, zip) {
  const run = {status: null, log: '', before: [], rows: [], driverPath: null};
  const song_row = new Map();
  songs.forEach((song, i) => {
    run.rows.push({path: song, messages: [], reads: [], output: null});
    song_row.set(normalPath(kTree + '/' + song), i);
  });
  let current = -1;
  let last_progress = 0;
  const progress = (force) => {
    const now = Date.now();
    if (!force && now - last_progress < kProgressEvery) return;
    last_progress = now;
    postMessage({type: 'progress', done: current + 1, total: songs.length});
  };
  const message = (line) => {
    run.log += line + '\n';
    if (current >= 0) run.rows[current].messages.push(line);
    else run.before.push(line);
  };
  const options = {
    arguments: args,
    thisProgram: kProgram,
    print: () => {},
    printErr: message,
    onExit: (status) => {
      run.status = status;
    },
    instantiateWasm: (imports, done) => {
      const instance = new WebAssembly.Instance(programModule(), imports);
      done(instance, compiled);
      return instance.exports;
    },
    preRun: [
      (module) => {
        const fs = module.FS;
        // A file written grows to 64 KiB at once, not by doubling from a
        // few bytes: an output comes in pieces (the header, the driver,
        // the kit, the song), and each doubling copied it.
        const memfs = fs.filesystems && fs.filesystems.MEMFS;
        if (memfs && memfs.expandFileStorage) {
          const expand = memfs.expandFileStorage;
          memfs.expandFileStorage = (node, capacity) => expand(node, Math.max(capacity, kFileCapacity));
        }
        fs.mkdirTree(kProgramFolder);
        fs.writeFile(kProgram, new Uint8Array(0));
        if (driver) fs.writeFile(kProgramFolder + '/' + driver.name, driver.bytes);
        fs.mkdirTree(kTree);
        for (const file of given) {
          const path = kTree + '/' + file.path;
          fs.mkdirTree(path.slice(0, path.lastIndexOf('/')));
          fs.writeFile(path, file.bytes, {canOwn: true});
        }
        fs.chdir(kTree);
        watch(fs);
      },
    ],
  };

  // What the program opens tells which song it is at and what it reads;
  // what it renames into place is an output.
  function watch(fs) {
    const open = fs.open;
    fs.open = function (path, flags, mode, fd_start, fd_end) {
      const full = typeof path === 'string' ? normalPath(path[0] === '/' ? path : fs.cwd() + '/' + path) : path;
      const writing = typeof flags === 'number' && (flags & 3) !== 0;
      const row = typeof full === 'string' ? song_row.get(full) : undefined;
      if (row !== undefined && !writing) {
        current = row;
        progress(false);
      }
      let stream;
      try {
        stream = open.call(fs, path, flags, mode, fd_start, fd_end);
      } catch (error) {
        if (current >= 0 && row === undefined && !writing) {
          run.rows[current].reads.push({path: treeRelative(full), opened: false});
        }
        throw error;
      }
      if (row === undefined && !writing && typeof full === 'string' && !fs.isDir(stream.node.mode)) {
        if (current >= 0) run.rows[current].reads.push({path: treeRelative(full), opened: true});
        else if (full.startsWith(kTree + '/') || full.startsWith(kProgramFolder + '/')) {
          run.driverPath = full;
        }
      }
      return stream;
    };
    const rename = fs.rename;
    fs.rename = function (old_path, new_path) {
      rename.call(fs, old_path, new_path);
      const full = normalPath(new_path[0] === '/' ? new_path : fs.cwd() + '/' + new_path);
      if (current < 0 || !full.startsWith(kTree + '/')) return;
      const node = fs.lookupPath(full).node;
      if (!fs.isFile(node.mode)) return;
      // The file's own buffer goes to the zip, and from there to the page;
      // a view of another (a file given, renamed) is copied.
      const contents = node.contents || new Uint8Array(0);
      const own = contents.byteOffset === 0 && contents.length === contents.buffer.byteLength;
      const bytes = own ? contents.subarray(0, node.usedBytes) : contents.slice(0, node.usedBytes);
      const name = treeRelative(full);
      const data_offset = zip.add(name, bytes);
      // Whether the program put a kit in: the kit-load slot of its entry
      // table (after the 544-byte header and boot image) jumps, or returns.
      const kit = bytes.length > 552 && bytes[552] === 0xc3;
      run.rows[current].output = {path: name, size: bytes.length, offset: data_offset, kit};
      // Its bytes are in the zip now: the tree keeps the file, empty.
      node.contents = null;
      node.usedBytes = 0;
    };
  }

  createKsspack(options);
  progress(true);
  return run;
}

onmessage = (event) => {
  convert(event.data).catch((error) => postMessage({type: 'error', message: String(error)}));
};

// job.files: the tree's files, {path, bytes}, read by the page (WebKit
// lets only the page read what the user gave).
async function convert(job) {
  const given = job.files;
  const bytes_of = new Map(given.map((f) => [f.path, f.bytes]));
  const args = ['-d', String(job.device), '-s', String(job.sync), ...job.songs];
  const zip = makeZipSink();
  let run = runProgram(given, args, job.songs, null, zip);
  let driver_source = 'tree';
  if (run.status === 1 && job.remembered) {
    // No driver in the tree: the run did nothing but say so. Again, with
    // the remembered driver beside the program.
    run = runProgram(given, args, job.songs, job.remembered, zip);
    driver_source = 'remembered';
  }
  zip.zip.end();
  let driver = null;
  if (run.status === 0 && run.driverPath && driver_source === 'tree') {
    const path = treeRelative(run.driverPath);
    driver = {path, name: path.slice(path.lastIndexOf('/') + 1), bytes: bytes_of.get(path)};
  }
  // The song's title, for the table: the 40 bytes at 207 of a song as the
  // editor stores it (display only; the program puts it into the output).
  for (const row of run.rows) {
    const song = bytes_of.get(row.path);
    row.title = song && song.length >= 247 ? song.slice(207, 247) : null;
  }
  postMessage({
    type: 'done',
    status: run.status,
    log: run.log,
    before: run.before,
    rows: run.rows,
    args,
    driverSource: run.status === 0 ? driver_source : null,
    driver,
  });
}
