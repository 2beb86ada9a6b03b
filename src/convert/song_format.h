// SPDX-License-Identifier: MIT
// The song file (MBM) as the conversion reads it.
//
//   offset  length  use
//   0       1       kSongRefusedMark (0xFF) marks a song refused with the
//                   format message
//   207     40      title, copied into the boot image
//   320     8       sample-kit name, blank padded
//
// A song has at least kSongMinimumSize bytes, so every field above lies in
// it; it is written to the KSS file whole.
#ifndef KSSPACK_CONVERT_SONG_FORMAT_H_
#define KSSPACK_CONVERT_SONG_FORMAT_H_

constexpr int kSongMarkOffset = 0;
constexpr unsigned char kSongRefusedMark = 0xFF;
constexpr int kSongTitleOffset = 207;
constexpr int kSongTitleLength = 40;
constexpr int kSongKitNameOffset = 320;
constexpr int kSongKitNameLength = 8;
constexpr int kSongMinimumSize = 512;

static_assert(kSongMarkOffset < kSongTitleOffset, "the mark comes first");
static_assert(kSongTitleOffset + kSongTitleLength <= kSongKitNameOffset, "title before kit name");
static_assert(kSongKitNameOffset + kSongKitNameLength <= kSongMinimumSize,
              "kit name lies in every song");

#endif  // KSSPACK_CONVERT_SONG_FORMAT_H_
