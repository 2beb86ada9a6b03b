// SPDX-License-Identifier: MIT
// CRC-32 as zip and zlib reckon it (reflected polynomial 0xEDB88320),
// sixteen bytes a step: a table per byte position, so that one step
// looks up each of the sixteen bytes at once instead of one after the
// other (a run of 10,000 outputs spends a second on the plain loop).

// crc32Tables[k * 0x100 + b]: the CRC of the byte b followed by k zero
// bytes; a step reads table 15 for its first byte and table 0 for its last.
export const crc32Tables = (() => {
  const t = new Int32Array(16 * 256);
  for (let i = 0; i < 256; ++i) {
    let c = i;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[i] = c;
  }
  for (let k = 1; k < 16; ++k) {
    for (let i = 0; i < 256; ++i) {
      const before = t[(k - 1) * 256 + i];
      t[k * 256 + i] = t[before & 255] ^ (before >>> 8);
    }
  }
  return t;
})();

// The CRC-32 of `bytes` (a Uint8Array), as an unsigned number; `crc` is
// that of the bytes before them, to go on from (0 to start).
export function crc32(bytes, crc = 0) {
  const t = crc32Tables;
  const d = bytes;
  let c = ~crc;
  let i = 0;
  for (const n = d.length - 16; i <= n; i += 16) {
    c ^= d[i] | (d[i + 1] << 8) | (d[i + 2] << 16) | (d[i + 3] << 24);
    c =
      t[0xf00 + (c & 255)] ^
      t[0xe00 + ((c >>> 8) & 255)] ^
      t[0xd00 + ((c >>> 16) & 255)] ^
      t[0xc00 + (c >>> 24)] ^
      t[0xb00 + d[i + 4]] ^
      t[0xa00 + d[i + 5]] ^
      t[0x900 + d[i + 6]] ^
      t[0x800 + d[i + 7]] ^
      t[0x700 + d[i + 8]] ^
      t[0x600 + d[i + 9]] ^
      t[0x500 + d[i + 10]] ^
      t[0x400 + d[i + 11]] ^
      t[0x300 + d[i + 12]] ^
      t[0x200 + d[i + 13]] ^
      t[0x100 + d[i + 14]] ^
      t[d[i + 15]];
  }
  for (const n = d.length; i < n; ++i) c = t[(c ^ d[i]) & 255] ^ (c >>> 8);
  return ~c >>> 0;
}
