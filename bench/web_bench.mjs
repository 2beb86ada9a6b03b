// SPDX-License-Identifier: MIT
// The page against its floor and the native program on one archive:
// COUNT copies of the demo song (default 10000) with the demo kit and the
// driver, in one folder on tmpfs. The native program converts them in one
// run there; the page gets the folder as one drop in headless Chromium
// and is timed from the drop to the zip being ready; so is the floor
// (web_floor.html: the same drop, every file got and read, each output
// made of the same bytes, its CRC-32 and a stored zip, in the browser's
// plain APIs), in the same browser started again. Prints the times, the
// page's ratio to the floor (goal: at most 1.2) and to the native run,
// and the peak memory (all of the browser's processes, and its busiest
// one). Run by hand, not by ctest:
//   node bench/web_bench.mjs build-web/ksspack.html build/ksspack build/demo [COUNT]
import {spawnSync} from 'node:child_process';
import {copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join, resolve} from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';
import {openBrowser} from '../web/test/browsers.mjs';

const [page_path, native, demo, count_arg] = process.argv.slice(2);
if (!page_path || !native || !demo) {
  console.error('usage: web_bench.mjs PAGE NATIVE DEMO_DIR [COUNT]');
  process.exit(2);
}
const count = Number(count_arg || 10000);
// A tmpfs of the run's own where one can be mounted (as root): Chromium
// takes no drop from /dev/shm, the tmpfs that is always there.
const work = mkdtempSync(join(tmpdir(), 'ksspack-web-bench-'));
const mounted = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=4g', 'tmpfs', work]).status === 0;
if (!mounted) console.log('note: no tmpfs could be mounted; the files lie in ' + work);

try {
  // The archive: S00000.MBM on, the demo song each, DEMO.MBK and MBDRV.BIN.
  const archive = join(work, 'Archive');
  mkdirSync(archive);
  const song = readFileSync(join(demo, 'DEMO.MBM'));
  const songs = [];
  for (let i = 0; i < count; ++i) {
    const name = `S${String(i).padStart(5, '0')}.MBM`;
    writeFileSync(join(archive, name), song);
    songs.push(name);
  }
  copyFileSync(join(demo, 'DEMO.MBK'), join(archive, 'DEMO.MBK'));
  copyFileSync(join(demo, 'MBDRV.BIN'), join(archive, 'MBDRV.BIN'));

  // Native: one run over the songs, as the page runs it.
  const bin = join(work, 'bin');
  mkdirSync(bin);
  copyFileSync(native, join(bin, 'ksspack'));
  spawnSync('chmod', ['+x', join(bin, 'ksspack')]);
  let native_ms = Infinity;
  for (let round = 0; round < 3; ++round) {
    for (const f of readdirSync(archive)) if (f.endsWith('.KSS')) rmSync(join(archive, f));
    const start = process.hrtime.bigint();
    const run = spawnSync(join(bin, 'ksspack'), songs, {cwd: archive});
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    if (run.status !== 0 || run.stderr.length) throw new Error(`native run: ${run.status} ${run.stderr}`);
    native_ms = Math.min(native_ms, ms);
  }
  // The bytes the program puts before each song, for the floor: its
  // output without the song.
  const output = readFileSync(join(archive, 'S00000.KSS'));
  const before_song = output.subarray(0, output.length - song.length);
  for (const f of readdirSync(archive)) if (f.endsWith('.KSS')) rmSync(join(archive, f));

  // The floor page, with the page's CRC-32.
  const here = dirname(fileURLToPath(import.meta.url));
  const crc = readFileSync(join(here, '..', 'web', 'lib', 'crc32.mjs'), 'utf8').replace(/^export /gm, '');
  const floor_path = join(work, 'floor.html');
  writeFileSync(floor_path, readFileSync(join(here, 'web_floor.html'), 'utf8').replace('@CRC32@', () => crc));

  // The page: one drop of the folder, Convert, until the zip is ready.
  let b = await openBrowser('chromium', work);
  const memory = {total: 0, top: 0};
  let sampler = null;
  try {
    await b.open(pathToFileURL(resolve(page_path)).href);
    const base = sample(b.pid);
    sampler = setInterval(() => {
      const m = sample(b.pid);
      memory.total = Math.max(memory.total, m.total);
      memory.top = Math.max(memory.top, m.top);
    }, 100);
    const start = process.hrtime.bigint();
    await b.dropFolder(archive);
    const dropped_ms = Number(process.hrtime.bigint() - start) / 1e6;
    await b.click('#convert');
    await b.waitDone();
    const page_ms = Number(process.hrtime.bigint() - start) / 1e6;
    clearInterval(sampler);
    const result = await b.evaluate(`({status: Number(document.getElementById('results').dataset.status),
      log: document.getElementById('log').textContent, summary: document.getElementById('run-summary').textContent})`);
    if (result.status !== 0 || result.log !== '') throw new Error(`page run: ${result.status} ${result.log}`);
    if (await b.disabled('#download-zip')) throw new Error('no zip');

    // The floor: the same drop in the same browser, started afresh: one
    // that has just held the page's run still frees what the page made
    // (its Blobs above all) while the floor runs: the floor took 5.1 s
    // there against 3.5 s afresh for 10,000 songs.
    await b.close();
    b = await openBrowser('chromium', work);
    await b.open(pathToFileURL(floor_path).href);
    await b.evaluate(`window.kssBeforeSong = Uint8Array.from(atob('${before_song.toString('base64')}'), (c) => c.charCodeAt(0)); true`);
    const floor_start = process.hrtime.bigint();
    await b.dropFolder(archive);
    await b.click('#convert');
    await b.waitDone();
    const floor_ms = Number(process.hrtime.bigint() - floor_start) / 1e6;
    const floor_outputs = await b.evaluate('window.floorOutputs');
    if (floor_outputs !== count) throw new Error(`the floor made ${floor_outputs} outputs`);

    const mb = (bytes) => (bytes / 1048576).toFixed(0);
    console.log(`songs: ${count} (demo song ${song.length} bytes, kit DEMO.MBK), ${mounted ? 'tmpfs' : 'not on tmpfs'}`);
    console.log(`native: ${native_ms.toFixed(0)} ms (best of 3, one run)`);
    console.log(`page:   ${page_ms.toFixed(0)} ms from the drop to the zip ready (${dropped_ms.toFixed(0)} ms to read the drop); ` +
      `it says: ${result.summary}`);
    console.log(`floor:  ${floor_ms.toFixed(0)} ms from the drop to the zip ready`);
    console.log(`ratio:  ${(page_ms / floor_ms).toFixed(2)} to the floor (goal: at most 1.2), ` +
      `${(page_ms / native_ms).toFixed(2)} to the native run`);
    console.log(`memory: peak ${mb(memory.total)} MB in all of the browser's processes (${mb(base.total)} MB before the drop), ` +
      `${mb(memory.top)} MB in the busiest one (${mb(base.top)} MB before the drop)`);
  } finally {
    if (sampler) clearInterval(sampler);
    await b.close();
  }
} finally {
  if (mounted) spawnSync('umount', [work]);
  rmSync(work, {recursive: true, force: true});
}

// Resident memory of a process and all below it, and of its largest.
function sample(root) {
  let total = 0;
  let top = 0;
  const todo = [root];
  while (todo.length) {
    const pid = todo.pop();
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      const rss = Number((/VmRSS:\s+(\d+)/.exec(status) || [0, 0])[1]) * 1024;
      total += rss;
      top = Math.max(top, rss);
      for (const task of readdirSync(`/proc/${pid}/task`)) {
        const kids = readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim();
        if (kids) todo.push(...kids.split(' ').map(Number));
      }
    } catch (e) {}
  }
  return {total, top};
}
