// SPDX-License-Identifier: MIT
// The zip of a run's outputs: stored entries (KSS files do not shrink
// enough to be worth deflating), put together as the parts of one Blob:
// header bytes made here and each output's own Blob, so no output is
// copied. Entries are marked as made on Unix with UTF-8 names, so every
// unpacker takes each name's bytes as they are (an entry marked as made
// on MS-DOS has its name read in a DOS code page by Info-ZIP unzip).
// Past 4 GiB, or past 65,535 entries, the zip64 fields say where things
// are.

const kLocalHeader = 0x04034b50;
const kCentralHeader = 0x02014b50;
const kEnd = 0x06054b50;
const kEnd64 = 0x06064b50;
const kEnd64Locator = 0x07064b50;
const kLocalHeaderSize = 30;
const kCentralHeaderSize = 46;
const kEndSize = 22;
const kEnd64Size = 56;
const kEnd64LocatorSize = 20;
const kZip64ExtraId = 0x0001;
// Version 2.0 (stored, folders), 4.5 where zip64 fields are used; the
// high byte of "made by" is the host: 3, Unix.
const kVersion = 20;
const kVersion64 = 45;
const kMadeByUnix = 3 << 8;
// General purpose flag bit 11: the name is UTF-8.
const kFlagUtf8 = 1 << 11;
// External attributes of a Unix host: the mode in the high 16 bits, a
// plain file readable by all (0100644).
const kUnixFileMode = 0o100644;
const kMax32 = 0xffffffff;
const kMax16 = 0xffff;

// A little-endian writer over one buffer.
function writer(size) {
  const bytes = new Uint8Array(size);
  const view = new DataView(bytes.buffer);
  let at = 0;
  return {
    bytes,
    u16(v) {
      view.setUint16(at, v, true);
      at += 2;
    },
    u32(v) {
      view.setUint32(at, v >>> 0, true);
      at += 4;
    },
    u64(v) {
      view.setUint32(at, v % 0x100000000, true);
      view.setUint32(at + 4, Math.floor(v / 0x100000000), true);
      at += 8;
    },
    raw(b) {
      bytes.set(b, at);
      at += b.length;
    },
  };
}

// The fields that a local and a central header share, from "version
// needed" to the extra field's length.
function entryFields(w, version, stamp, crc, size, name_length, extra_length) {
  w.u16(version);
  w.u16(kFlagUtf8);
  w.u16(0); // stored
  w.u16(stamp.time);
  w.u16(stamp.date);
  w.u32(crc);
  w.u32(size);
  w.u32(size);
  w.u16(name_length);
  w.u16(extra_length);
}

// The MS-DOS date and time fields of `date` in local time (the zip
// format has no other), as {time, date}; before 1980 is 1980.
export function dosTime(date) {
  const year = Math.max(date.getFullYear(), 1980);
  return {
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    date: ((year - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
  };
}

// A stored zip made entry by entry, each entry's bytes in place right
// after its local header: `local({name, size, crc})` gives that header
// (the path with '/' between folders, the entry's size and CRC-32);
// `end()` gives the parts that follow the last entry. The zip is each
// header followed by its entry's bytes, in the order given, then those
// parts; `size()` is its size so far.
export function zipWriter(date = new Date()) {
  const encoder = new TextEncoder();
  const stamp = dosTime(date);
  const central = [];
  let count = 0;
  let offset = 0;
  let central_size = 0;
  return {
    size: () => offset,
    local(entry) {
      const name = encoder.encode(entry.name);
      const size = entry.size;
      const big = size >= kMax32;
      const far = offset >= kMax32;
      // Local header: sizes as they are, or in a zip64 field past 4 GiB.
      const local = writer(kLocalHeaderSize + name.length + (big ? 20 : 0));
      local.u32(kLocalHeader);
      entryFields(local, big ? kVersion64 : kVersion, stamp, entry.crc, big ? kMax32 : size, name.length, big ? 20 : 0);
      local.raw(name);
      if (big) {
        local.u16(kZip64ExtraId);
        local.u16(16);
        local.u64(size);
        local.u64(size);
      }
      // Central header: a zip64 field holds what 32 bits cannot, in the
      // order sizes, then offset.
      const extra = (big ? 16 : 0) + (far ? 8 : 0);
      const head = writer(kCentralHeaderSize + name.length + (extra ? extra + 4 : 0));
      head.u32(kCentralHeader);
      head.u16(kMadeByUnix | (extra ? kVersion64 : kVersion));
      entryFields(head, extra ? kVersion64 : kVersion, stamp, entry.crc, big ? kMax32 : size, name.length, extra ? extra + 4 : 0);
      head.u16(0); // comment length
      head.u16(0); // disk
      head.u16(0); // internal attributes
      head.u32(kUnixFileMode * 0x10000);
      head.u32(far ? kMax32 : offset);
      head.raw(name);
      if (extra) {
        head.u16(kZip64ExtraId);
        head.u16(extra);
        if (big) {
          head.u64(size);
          head.u64(size);
        }
        if (far) head.u64(offset);
      }
      central.push(head.bytes);
      central_size += head.bytes.length;
      count += 1;
      offset += local.bytes.length + size;
      return local.bytes;
    },
    end() {
      const parts = central.slice();
      const zip64 = count >= kMax16 || offset >= kMax32 || central_size >= kMax32;
      if (zip64) {
        const end64 = writer(kEnd64Size + kEnd64LocatorSize);
        end64.u32(kEnd64);
        end64.u64(kEnd64Size - 12);
        end64.u16(kMadeByUnix | kVersion64);
        end64.u16(kVersion64);
        end64.u32(0);
        end64.u32(0);
        end64.u64(count);
        end64.u64(count);
        end64.u64(central_size);
        end64.u64(offset);
        end64.u32(kEnd64Locator);
        end64.u32(0);
        end64.u64(offset + central_size);
        end64.u32(1);
        parts.push(end64.bytes);
      }
      const end = writer(kEndSize);
      end.u32(kEnd);
      end.u16(0);
      end.u16(0);
      end.u16(zip64 ? kMax16 : count);
      end.u16(zip64 ? kMax16 : count);
      end.u32(zip64 ? kMax32 : central_size);
      end.u32(zip64 ? kMax32 : offset);
      end.u16(0);
      parts.push(end.bytes);
      return parts;
    },
  };
}

// The parts of a stored zip of `entries` ({name, data, crc}: the path
// with '/' between folders, a Blob (or anything with a size that a Blob
// takes as a part) and its CRC-32), in order. Returns {parts, size}:
// `new Blob(parts)` is the zip.
export function zipParts(entries, date = new Date()) {
  const zip = zipWriter(date);
  const parts = [];
  for (const entry of entries) parts.push(zip.local({name: entry.name, size: entry.data.size, crc: entry.crc}), entry.data);
  const tail = zip.end();
  const size = zip.size() + tail.reduce((sum, part) => sum + part.length, 0);
  return {parts: parts.concat(tail), size};
}
