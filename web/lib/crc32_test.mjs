// SPDX-License-Identifier: MIT
// CRC-32 against the published check values and against zlib's, on
// lengths around the sixteen-byte step and on pieces joined.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {crc32 as zlibCrc32} from 'node:zlib';
import {crc32} from './crc32.mjs';

const ascii = (text) => new TextEncoder().encode(text);

test('published check values', () => {
  for (const [input, crc] of [
    ['', 0],
    ['a', 0xe8b7be43],
    ['123456789', 0xcbf43926],
    ['The quick brown fox jumps over the lazy dog', 0x414fa339],
  ]) {
    assert.equal(crc32(ascii(input)), crc, JSON.stringify(input));
  }
  assert.equal(crc32(new Uint8Array(32)), 0x190a55ad, '32 zero bytes');
  assert.equal(crc32(new Uint8Array(32).fill(0xff)), 0xff6cab0b, '32 bytes 0xFF');
});

// Bytes that are no pattern: every table position and both loops used.
function noise(length, seed) {
  const bytes = new Uint8Array(length);
  let x = seed;
  for (let i = 0; i < length; ++i) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    bytes[i] = x >>> 24;
  }
  return bytes;
}

test('equals zlib on every length up to three steps, and on large inputs', () => {
  for (let length = 0; length <= 48; ++length) {
    const bytes = noise(length, length + 1);
    assert.equal(crc32(bytes), zlibCrc32(bytes), `length ${length}`);
  }
  for (const length of [65535, 65536, 65537, 1 << 20]) {
    const bytes = noise(length, 7);
    assert.equal(crc32(bytes), zlibCrc32(bytes), `length ${length}`);
  }
});

test('goes on from the CRC of the bytes before, and reads views at their own offset', () => {
  const bytes = noise(1000, 3);
  for (const cut of [0, 1, 15, 16, 17, 999, 1000]) {
    const first = crc32(bytes.subarray(0, cut));
    assert.equal(crc32(bytes.subarray(cut), first), zlibCrc32(bytes), `cut at ${cut}`);
  }
  const view = new Uint8Array(bytes.buffer, 5, 100);
  assert.equal(crc32(view), zlibCrc32(bytes.subarray(5, 105)));
});
