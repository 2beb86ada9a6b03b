// SPDX-License-Identifier: MIT
// A run's outputs as the worker hands them over, put into Blobs a group
// at a time: a Blob per output costs the browser a round trip each (in
// Chromium about as much as converting the song), a Blob per few MiB
// does not. Each output's bytes lie in its group right after their zip
// local header, so the zip is the groups in order and the zip's end, and
// a download is a slice of its group. An output's array is held, not
// copied, until its group is made, and dropped then: at most one group's
// bytes are held at once besides the Blobs.
import {zipWriter} from './zip.mjs';

// A group is made once it holds this many bytes or this many parts.
export const kGroupBytes = 4 * 1024 * 1024;
export const kGroupParts = 1024;

// `makeBlob(parts)` makes one group's Blob. Returns {add, finish}.
export function outputGroups(makeBlob, limits = {bytes: kGroupBytes, parts: kGroupParts}, date = new Date()) {
  const zip = zipWriter(date);
  const groups = [];
  let pending = [];
  let pending_size = 0;
  const flush = () => {
    if (pending.length === 0) return;
    groups.push(makeBlob(pending));
    pending = [];
    pending_size = 0;
  };
  return {
    // Keeps `bytes` as the output named `name` (its zip path) with CRC-32
    // `crc`; returns its place {group, start, size} for outputBlob.
    add(name, bytes, crc) {
      const head = zip.local({name, size: bytes.length, crc});
      const place = {group: groups.length, start: pending_size + head.length, size: bytes.length};
      pending.push(head, bytes);
      pending_size += head.length + bytes.length;
      if (pending_size >= limits.bytes || pending.length >= limits.parts) flush();
      return place;
    },
    // After the last add: {groups, zip}, the groups' Blobs and the zip's
    // parts (`new Blob(zip)` is the zip of every output added).
    finish() {
      flush();
      return {groups, zip: groups.concat(zip.end())};
    },
  };
}

// The Blob of the output at `place` (from add), of the groups finish gave.
export function outputBlob(groups, place, type) {
  return groups[place.group].slice(place.start, place.start + place.size, type);
}
