// SPDX-License-Identifier: MIT
// The hosted page's icons, drawn here: the tab icon's mark (a white
// arrow-like K on blue) at any size, as RGBA pixels, and a PNG encoder
// (one IDAT, no filters) for them. The same size gives the same bytes.
import {crc32, deflateSync} from 'node:zlib';

const kSignature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const kBitDepth = 8;
const kColourRgba = 6;

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// rgba: width * height * 4 bytes, rows top to bottom.
export function encodePng(width, height, rgba) {
  if (rgba.length !== width * height * 4) throw new Error('encodePng: the pixels do not fill the image');
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = kBitDepth;
  header[9] = kColourRgba;
  // Each row starts with its filter type, 0 (none).
  const stride = width * 4;
  const raw = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; ++y) raw.set(rgba.subarray(y * stride, (y + 1) * stride), y * (stride + 1) + 1);
  return Buffer.concat([
    kSignature,
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, {level: 9})),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// The mark in a 16-unit square, as the tab icon draws it: a rounded
// square (corner radius 3) and three strokes 2 units wide.
const kBlue = [0x1f, 0x5f, 0xbf];
const kWhite = [0xff, 0xff, 0xff];
const kCorner = 3;
const kHalfStroke = 1;
const kStrokes = [
  [5, 3, 5, 13],
  [5, 8, 10, 3],
  [5, 8, 10, 13],
];

function onStroke(x, y) {
  for (const [x0, y0, x1, y1] of kStrokes) {
    const dx = x1 - x0;
    const dy = y1 - y0;
    const length2 = dx * dx + dy * dy;
    const along = ((x - x0) * dx + (y - y0) * dy) / length2;
    if (along < 0 || along > 1) continue;
    const across = Math.abs((x - x0) * dy - (y - y0) * dx) / Math.sqrt(length2);
    if (across <= kHalfStroke) return true;
  }
  return false;
}

function inRoundedSquare(x, y) {
  const cx = Math.min(Math.max(x, kCorner), 16 - kCorner);
  const cy = Math.min(Math.max(y, kCorner), 16 - kCorner);
  return x >= 0 && x <= 16 && y >= 0 && y <= 16 && (x - cx) ** 2 + (y - cy) ** 2 <= kCorner * kCorner;
}

// size x size RGBA pixels, 4 x 4 samples a pixel. A maskable icon is
// blue to its edges, with the mark within the middle 40 % radius that
// every mask keeps; the other has transparent corners.
export function drawMark(size, maskable) {
  const kSamples = 4;
  // The mark's middle (its strokes span x 4 to 10.7) on the icon's.
  const kMiddleX = 7.35;
  const scale = maskable ? 0.6 : 1;
  const rgba = Buffer.alloc(size * size * 4);
  for (let py = 0; py < size; ++py) {
    for (let px = 0; px < size; ++px) {
      let white = 0;
      let blue = 0;
      for (let sy = 0; sy < kSamples; ++sy) {
        for (let sx = 0; sx < kSamples; ++sx) {
          const x = ((px + (sx + 0.5) / kSamples) * 16) / size;
          const y = ((py + (sy + 0.5) / kSamples) * 16) / size;
          if (!maskable && !inRoundedSquare(x, y)) continue;
          const gx = maskable ? kMiddleX + (x - 8) / scale : x;
          const gy = maskable ? 8 + (y - 8) / scale : y;
          if (onStroke(gx, gy)) ++white;
          else ++blue;
        }
      }
      const covered = white + blue;
      const at = (py * size + px) * 4;
      for (let c = 0; c < 3; ++c) {
        rgba[at + c] = covered ? Math.round((kWhite[c] * white + kBlue[c] * blue) / covered) : 0;
      }
      rgba[at + 3] = Math.round((255 * covered) / (kSamples * kSamples));
    }
  }
  return rgba;
}

export function iconPng(size, maskable) {
  return encodePng(size, size, drawMark(size, maskable));
}
