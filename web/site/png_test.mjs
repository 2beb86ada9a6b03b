// SPDX-License-Identifier: MIT
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {crc32, inflateSync} from 'node:zlib';
import {drawMark, encodePng, iconPng} from './png.mjs';

// The chunks of a PNG, each CRC checked.
function chunks(png) {
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const out = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    const body = png.subarray(at + 4, at + 8 + length);
    assert.equal(png.readUInt32BE(at + 8 + length), crc32(body), 'chunk CRC');
    out.push({type: body.subarray(0, 4).toString('latin1'), data: body.subarray(4)});
    at += 12 + length;
  }
  return out;
}

test('a PNG decodes to its pixels', () => {
  const width = 3;
  const height = 2;
  const rgba = Buffer.from([...Array(width * height * 4).keys()].map((i) => (i * 37) & 0xff));
  const parts = chunks(encodePng(width, height, rgba));
  assert.deepEqual(parts.map((p) => p.type), ['IHDR', 'IDAT', 'IEND']);
  assert.deepEqual([...parts[0].data], [0, 0, 0, 3, 0, 0, 0, 2, 8, 6, 0, 0, 0]);
  const raw = inflateSync(parts[1].data);
  for (let y = 0; y < height; ++y) {
    assert.equal(raw[y * (width * 4 + 1)], 0, 'filter type');
    assert.deepEqual(raw.subarray(y * (width * 4 + 1) + 1, (y + 1) * (width * 4 + 1)), rgba.subarray(y * width * 4, (y + 1) * width * 4));
  }
  assert.throws(() => encodePng(2, 2, Buffer.alloc(15)), /do not fill/);
});

test('the icons: a maskable one is opaque with the mark inside the safe circle, the other has clear corners', () => {
  const size = 64;
  const at = (rgba, x, y) => [...rgba.subarray((y * size + x) * 4, (y * size + x) * 4 + 4)];
  const blue = [0x1f, 0x5f, 0xbf, 255];
  const plain = drawMark(size, false);
  assert.deepEqual(at(plain, 0, 0), [0, 0, 0, 0]);
  assert.deepEqual(at(plain, size / 2, 4), blue);
  const maskable = drawMark(size, true);
  for (let y = 0; y < size; ++y) {
    for (let x = 0; x < size; ++x) {
      const pixel = at(maskable, x, y);
      assert.equal(pixel[3], 255, 'opaque');
      // White only within 40 % of the size from the middle.
      if (Math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2) > 0.4 * size) assert.deepEqual(pixel, blue, `${x},${y}`);
    }
  }
  assert.ok(at(maskable, size / 2 - 5, size / 2).slice(0, 3).every((c) => c === 255), 'the mark is drawn');
  assert.deepEqual(iconPng(48, false), iconPng(48, false));
});
