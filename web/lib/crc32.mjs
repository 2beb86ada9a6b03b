// SPDX-License-Identifier: MIT
// CRC-32 as zip and zlib reckon it (reflected polynomial 0xEDB88320).

export const crc32Table = (() => {
  const t = new Int32Array(256);
  for (let i = 0; i < 256; ++i) {
    let c = i;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[i] = c;
  }
  return t;
})();

// The CRC-32 of `bytes` (a Uint8Array), as an unsigned number.
export function crc32(bytes) {
  let c = -1;
  for (let i = 0; i < bytes.length; ++i) c = crc32Table[(c ^ bytes[i]) & 255] ^ (c >>> 8);
  return ~c >>> 0;
}
