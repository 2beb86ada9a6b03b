// SPDX-License-Identifier: MIT
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, relative} from 'node:path';
import {test} from 'node:test';
import {crc32} from './crc32.mjs';
import {zipParts} from './zip.mjs';

const has = (tool) => spawnSync(tool, ['-h'], {stdio: 'ignore'}).error === undefined;

function walk(dir, base = dir, out = {}) {
  for (const name of readdirSync(dir)) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) walk(full, base, out);
    else out[relative(base, full)] = readFileSync(full);
  }
  return out;
}

async function zipOf(files, date) {
  const entries = Object.entries(files).map(([name, data]) => ({name, data: new Blob([data]), crc: crc32(data)}));
  const {parts, size} = zipParts(entries, date);
  const blob = new Blob(parts);
  assert.equal(blob.size, size);
  return Buffer.from(await blob.arrayBuffer());
}

// Unpacks with `tool` in a folder of its own under the C.UTF-8 locale;
// returns name -> bytes.
function unpack(tool, zip) {
  const dir = mkdtempSync(join(tmpdir(), 'ksspack-zip-'));
  try {
    writeFileSync(join(dir, 'a.zip'), zip);
    const args = tool === 'unzip' ? ['-q', join(dir, 'a.zip'), '-d', join(dir, 'out')] : ['-xf', join(dir, 'a.zip'), '-C', join(dir, 'out')];
    if (tool === 'bsdtar') spawnSync('mkdir', [join(dir, 'out')]);
    const run = spawnSync(tool, args, {env: {...process.env, LC_ALL: 'C.UTF-8'}, encoding: 'utf8'});
    assert.equal(run.status, 0, `${tool}: ${run.stderr}`);
    return walk(join(dir, 'out'));
  } finally {
    rmSync(dir, {recursive: true, force: true});
  }
}

const kFiles = {
  'TUNE.KSS': Buffer.from('first'),
  'Café 表.KSS': Buffer.alloc(70000, 7),
  'Vol 2/Deeper/ｱｲ.KSS': Buffer.from([0, 1, 2, 255]),
  'EMPTY.KSS': Buffer.alloc(0),
};

for (const tool of ['unzip', 'bsdtar']) {
  test(`${tool} unpacks every name unchanged and every byte (CRC checked)`, {skip: !has(tool) && `${tool} is not installed`}, async () => {
    const out = unpack(tool, await zipOf(kFiles, new Date(2026, 4, 17, 13, 45, 30)));
    assert.deepEqual(Object.keys(out).sort(), Object.keys(kFiles).sort());
    for (const [name, data] of Object.entries(kFiles)) assert.ok(out[name].equals(data), name);
  });
}

test('entries are made on Unix with UTF-8 names and the time given', async () => {
  const zip = await zipOf({'é.KSS': Buffer.from('x')}, new Date(2026, 4, 17, 13, 45, 30));
  const central = zip.indexOf(Buffer.from([0x50, 0x4b, 1, 2]));
  assert.equal(zip[central + 5], 3, 'made by Unix');
  assert.equal(zip.readUInt16LE(central + 8) & 0x800, 0x800, 'UTF-8 flag');
  assert.equal(zip.readUInt16LE(central + 12), (13 << 11) | (45 << 5) | 15);
  assert.equal(zip.readUInt16LE(central + 14), (46 << 9) | (5 << 5) | 17);
  assert.equal(zip.readUInt32LE(central + 38) >>> 16, 0o100644);
});

test('more than 65,535 entries: zip64 end records that unzip and bsdtar read', {skip: !has('unzip') && 'unzip is not installed'}, async () => {
  const files = {};
  for (let i = 0; i < 70000; ++i) files[`d${i % 7}/S${i}.KSS`] = Buffer.from(String(i));
  const zip = await zipOf(files);
  const dir = mkdtempSync(join(tmpdir(), 'ksspack-zip-'));
  try {
    writeFileSync(join(dir, 'a.zip'), zip);
    const test_run = spawnSync('unzip', ['-tq', join(dir, 'a.zip')], {encoding: 'utf8'});
    assert.equal(test_run.status, 0, test_run.stdout + test_run.stderr);
    assert.match(test_run.stdout, /No errors detected/);
    if (has('bsdtar')) {
      const list = spawnSync('bsdtar', ['-tf', join(dir, 'a.zip')], {encoding: 'utf8', maxBuffer: 1 << 26});
      assert.equal(list.status, 0, list.stderr);
      assert.equal(list.stdout.trim().split('\n').length, 70000);
    }
  } finally {
    rmSync(dir, {recursive: true, force: true});
  }
});

// Parts of a zip past 4 GiB, read by the zip format's own rules: each
// central entry's offset (from its zip64 field where 32 bits cannot hold
// it) is where its local header is.
test('past 4 GiB the offsets and sizes are in zip64 fields', () => {
  const entries = [
    {name: 'A.KSS', data: {size: 3e9}, crc: 1},
    {name: 'B.KSS', data: {size: 2e9}, crc: 2},
    {name: 'C.KSS', data: {size: 5e9}, crc: 3},
  ];
  const {parts, size} = zipParts(entries);
  const bytes = parts.map((p) => (p instanceof Uint8Array ? Buffer.from(p) : {size: p.size}));
  let at = 0;
  const where = [];
  for (const p of bytes) {
    where.push(at);
    at += p.length !== undefined ? p.length : p.size;
  }
  assert.equal(at, size);
  const locals = [0, 2, 4].map((i) => where[i]);
  const end = bytes.at(-1);
  assert.equal(end.readUInt32LE(0), 0x06054b50);
  assert.equal(end.readUInt16LE(10), 0xffff);
  const end64 = bytes.at(-2);
  assert.equal(end64.readUInt32LE(0), 0x06064b50);
  const central_offset = Number(end64.readBigUInt64LE(48));
  assert.equal(Number(end64.readBigUInt64LE(32)), 3);
  assert.equal(central_offset, where[6]);
  for (let i = 0; i < 3; ++i) {
    const head = bytes[6 + i];
    const extra = head.subarray(46 + 5);
    assert.equal(head.readUInt16LE(30), i === 2 ? 4 + 24 : 0, `zip64 field of ${entries[i].name}`);
    let field = 4;
    let data_size = head.readUInt32LE(24);
    if (data_size === 0xffffffff) {
      data_size = Number(extra.readBigUInt64LE(field));
      field += 16;
    }
    let offset = head.readUInt32LE(42);
    if (offset === 0xffffffff) offset = Number(extra.readBigUInt64LE(field));
    assert.equal(data_size, entries[i].data.size);
    assert.equal(offset, locals[i], `offset of ${entries[i].name}`);
    assert.equal(bytes[2 * i].readUInt32LE(0), 0x04034b50);
  }
  // The last entry's own sizes too: its local header holds them in zip64.
  const local = bytes[4];
  assert.equal(local.readUInt32LE(18), 0xffffffff);
  assert.equal(Number(local.readBigUInt64LE(30 + 5 + 4)), 5e9);
});
