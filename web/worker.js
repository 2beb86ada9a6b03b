// SPDX-License-Identifier: MIT
// The page's worker: one run of the program's own main, a fresh instance
// of it, over an in-memory tree of the files given. What the run did
// comes from the program itself: the web build's report functions
// (Module.ksspackReport) say which song it is at, which output it
// committed with which title and kit, and which driver it loaded; its
// standard error comes byte by byte through the file system's own
// standard-stream callback. Each output leaves the tree the moment its
// song ends, in a buffer of its own handed to the page.
// Built into the page after the program's glue (createKsspack), its code
// (KSSPACK_WASM, as base64) and crc32 (web/lib/crc32.mjs).
'use strict';

// The top of the tree: the program's current folder. The program's own
// file lies in a folder of its own, where a remembered driver is put
// (the program looks there first).
const kTree = '/tree';
const kProgramFolder = '/ksspack';
const kProgram = kProgramFolder + '/ksspack';
// Progress is reported at most this often (milliseconds).
const kProgressEvery = 100;
// The largest song the page hands the program: 2 GiB less 16 MiB. The
// page reads each file whole (File.arrayBuffer), which Chromium does only
// below about 2 GiB (2040 MiB read, 2047 MiB refused); a song of this
// size converts in Chromium, its output (the song and at most some 50 KB
// more) still below 2 GiB, and the worker holds about twice the song
// meanwhile (its bytes and the output's).
const kLargestSong = 2 ** 31 - 2 ** 24;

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

// Bytes that arrive one at a time, kept in a buffer that doubles.
function byteSink() {
  let bytes = new Uint8Array(256);
  let length = 0;
  return {
    push(byte) {
      if (length === bytes.length) {
        const larger = new Uint8Array(bytes.length * 2);
        larger.set(bytes);
        bytes = larger;
      }
      bytes[length++] = byte;
    },
    // The bytes so far, in a buffer of their own; the sink starts empty.
    take() {
      const taken = bytes.slice(0, length);
      length = 0;
      return taken;
    },
  };
}

// The run under way: takes the files that come after its 'run' message.
let current_run = null;

// One run of the program over `job` (see the 'run' message); posts a
// 'song' message as each song ends and 'done' at the end. With
// `job.more`, files still come in 'files' messages (the last with
// `last: true`): the program then waits at each song until its file has
// come, and converts the songs before meanwhile.
function run(job) {
  const songs = job.songs;
  const arrived = new Set(job.files.map((f) => f.path));
  let complete = !job.more;
  let wake = null;
  const stderr = byteSink();
  let fs = null;
  let before = null; // the bytes before the first song, once it begins
  let current = null; // the song being converted: {index, song, output, title, kit}
  let next = 0;
  let driver = null;
  let lastProgress = 0;
  const progress = (force) => {
    const now = Date.now();
    if (!force && now - lastProgress < kProgressEvery) return;
    lastProgress = now;
    postMessage({type: 'progress', done: next, total: songs.length});
  };

  const putFile = (file) => {
    const path = kTree + '/' + file.path;
    fs.mkdirTree(path.slice(0, path.lastIndexOf('/')));
    fs.writeFile(path, file.bytes, {canOwn: true});
  };
  current_run = {
    // More files: into the tree at once, and the program, if it waits
    // for one, goes on.
    take(m) {
      for (const file of m.files) {
        putFile(file);
        arrived.add(file.path);
      }
      if (m.last) complete = true;
      if (wake) wake();
    },
  };

  const report = {
    driver(path, besideProgram) {
      driver = besideProgram ? {path: null, remembered: true} : {path, remembered: false};
    },
    // True while the song's file has yet to come: the program waits
    // (moreFiles) and asks again.
    songBegins(song) {
      if (!complete && !arrived.has(song)) return true;
      if (before === null) before = stderr.take();
      current = {index: next, song, output: null, title: null, kit: null};
      return false;
    },
    moreFiles() {
      return new Promise((resolve) => {
        wake = () => {
          wake = null;
          resolve();
        };
      });
    },
    // The committed output is read whole at once and emptied in the tree:
    // emptied, not removed, so that the program still finds the file it
    // wrote there and tells a later song with the same output name, as on
    // disk, that the name is another song's.
    output(path, title, kit) {
      const bytes = fs.readFile(path);
      fs.truncate(path, 0);
      current.output = {path, bytes, crc: crc32(bytes)};
      current.title = title;
      current.kit = kit;
    },
    songEnds() {
      const m = {type: 'song', ...current, messages: stderr.take()};
      current = null;
      next += 1;
      postMessage(m, m.output ? [m.output.bytes.buffer] : []);
      progress(false);
    },
    runEnds(status) {
      current_run = null;
      progress(true);
      postMessage({type: 'done', status, before: before === null ? stderr.take() : before, driver});
    },
  };

  createKsspack({
    arguments: job.args,
    thisProgram: kProgram,
    print: () => {},
    printErr: () => {},
    ksspackReport: report,
    instantiateWasm: (imports, done) => {
      const instance = new WebAssembly.Instance(programModule(), imports);
      done(instance, compiled);
      return instance.exports;
    },
    preRun: [
      (module) => {
        fs = module.FS;
        // Standard error byte by byte, as the program wrote it (the
        // callback is handed the heap's signed bytes).
        fs.init(null, null, (byte) => stderr.push(byte & 255));
        fs.mkdirTree(kProgramFolder);
        fs.writeFile(kProgram, new Uint8Array(0));
        if (job.driver) fs.writeFile(kProgramFolder + '/' + job.driver.name, job.driver.bytes);
        fs.mkdirTree(kTree);
        // Every folder given, those without a file read among them too:
        // a folder where an output would go matters to the program.
        for (const folder of job.folders || []) fs.mkdirTree(kTree + '/' + folder);
        for (const file of job.files) putFile(file);
        fs.chdir(kTree);
      },
    ],
  });
}

postMessage({type: 'ready', largestSong: kLargestSong});
// The program's code is compiled at once, while the page still reads the
// files it will send.
programModule();

// The program's failure after it waited for files ends the promise that
// woke it, not a call of onmessage: it is said the same way.
self.onunhandledrejection = (event) => postMessage({type: 'error', message: String(event.reason)});

onmessage = (event) => {
  try {
    if (event.data.type === 'run') run(event.data);
    else if (event.data.type === 'files' && current_run) current_run.take(event.data);
  } catch (error) {
    postMessage({type: 'error', message: String(error)});
  }
};
