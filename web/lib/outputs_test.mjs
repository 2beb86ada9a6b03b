// SPDX-License-Identifier: MIT
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {crc32} from './crc32.mjs';
import {outputBlob, outputGroups} from './outputs.mjs';
import {zipParts} from './zip.mjs';

const bytesOf = async (blob) => new Uint8Array(await blob.arrayBuffer());
// Outputs of these sizes, each byte telling its output and place apart.
const outputs = (sizes) => sizes.map((size, i) => ({name: `D/S${i}.KSS`, bytes: Uint8Array.from({length: size}, (_, j) => (i * 31 + j * 7) & 255)}));

test('each output is its own bytes, wherever it lies: across group ends, larger than a group, empty', async () => {
  const date = new Date(2024, 5, 1, 12, 30, 10);
  const cases = [
    // limits, sizes
    [{bytes: 100, parts: 1024}, [10, 40, 60, 5, 0, 300, 1, 99, 100, 45]],
    [{bytes: 1 << 20, parts: 4}, [7, 8, 9, 10, 11]],
    [{bytes: 64, parts: 1024}, [1000]],
    [{bytes: 1 << 20, parts: 1024}, [3, 4]],
  ];
  for (const [limits, sizes] of cases) {
    const made = [];
    const keep = outputGroups((parts) => {
      made.push(parts.length);
      return new Blob(parts);
    }, limits, date);
    const given = outputs(sizes);
    const places = given.map((o) => keep.add(o.name, o.bytes, crc32(o.bytes)));
    // What was added is not held beyond its group: every group but the
    // last reached a limit when made, none went past its parts, and none
    // is empty.
    const {groups, zip} = keep.finish();
    assert.equal(groups.length, made.length);
    for (const [i, group] of groups.entries()) {
      assert.ok(group.size > 0, `${sizes}: group ${i} is empty`);
      if (i < groups.length - 1) assert.ok(group.size >= limits.bytes || made[i] >= limits.parts, `${sizes}: group ${i} made early`);
      assert.ok(made[i] <= limits.parts, `${sizes}: group ${i} holds ${made[i]} parts`);
    }
    for (const [i, o] of given.entries()) {
      const blob = outputBlob(groups, places[i], 'application/octet-stream');
      assert.equal(blob.type, 'application/octet-stream');
      assert.deepEqual(await bytesOf(blob), o.bytes, `${sizes}: output ${i}`);
    }
    // The zip of the groups is the zip of the outputs made at once.
    const whole = zipParts(given.map((o) => ({name: o.name, data: new Blob([o.bytes]), crc: crc32(o.bytes)})), date);
    assert.deepEqual(await bytesOf(new Blob(zip)), await bytesOf(new Blob(whole.parts)), `${sizes}: zip`);
  }
});

test('a run without an output has no group and an empty zip', async () => {
  const {groups, zip} = outputGroups((parts) => new Blob(parts)).finish();
  assert.deepEqual(groups, []);
  const end = await bytesOf(new Blob(zip));
  assert.equal(end.length, 22);
  assert.deepEqual([...end.subarray(0, 4)], [0x50, 0x4b, 0x05, 0x06]);
});
