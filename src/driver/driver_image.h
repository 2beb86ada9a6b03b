// SPDX-License-Identifier: MIT
// The replayer driver, read once per run, and the entry table written over
// the first bytes of its image.
//
// Driver file: at least kDriverMinimumRead bytes, of which only the first
// kDriverBufferSize count. The image starts at the first marker "AB" 0 0
// found at a file offset of 1 or more, runs to the end of the bytes read,
// and is loaded at Z80 0x4000. It holds the names "MBPLAY", "MBMLOAD" and
// "MBKLOAD", each followed by a zero byte and its entry's Z80 address, low
// byte first.
//
// EntryTable, written over image bytes 0-15 (Z80 0x4000-0x400F):
//   offset  Z80      contents
//   0       0x4000   imageLength, low byte then second byte; bytes 2-3 zero
//   4       0x4004   JP playAddress, then a zero byte      (play slot)
//   8       0x4008   JP kitLoadAddress, then a zero byte   (kit-load slot:
//                    the conversion makes its first byte RET without a kit)
//   12      0x400C   JP songLoadAddress, then a zero byte  (song-load slot)
#ifndef KSSPACK_DRIVER_DRIVER_IMAGE_H_
#define KSSPACK_DRIVER_DRIVER_IMAGE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "platform/input.h"

constexpr int kDriverBufferSize = 32768;
constexpr int kDriverMinimumRead = 256;
constexpr std::uint16_t kDriverLoadAddress = 0x4000;

constexpr int kEntryTableSize = 16;
constexpr int kEntryLengthWord = 0;
constexpr int kEntryPlaySlot = 4;
constexpr int kEntryKitLoadSlot = 8;
constexpr int kEntrySongLoadSlot = 12;
constexpr int kEntrySlotSize = 4;

constexpr unsigned char kZ80Jump = 0xC3;    // JP nn
constexpr unsigned char kZ80Return = 0xC9;  // RET

static_assert(kEntryPlaySlot == kEntryLengthWord + kEntrySlotSize, "slots follow the length word");
static_assert(kEntryKitLoadSlot == kEntryPlaySlot + kEntrySlotSize, "kit-load slot follows play");
static_assert(kEntrySongLoadSlot == kEntryKitLoadSlot + kEntrySlotSize,
              "song-load slot follows kit load");
static_assert(kEntrySongLoadSlot + kEntrySlotSize == kEntryTableSize, "the table is 16 bytes");

struct DriverImage {
  std::int32_t imageLength = 0;
  std::int32_t playAddress = 0;
  std::int32_t kitLoadAddress = 0;
  std::int32_t songLoadAddress = 0;
  std::int32_t imageStart = 0;
  // The first kDriverBufferSize bytes of the file, zeros past the bytes
  // read. One more zero byte stands behind them, so an address whose low
  // byte is the last byte of a full buffer reads 0 as its high byte.
  unsigned char driverBuffer[kDriverBufferSize + 1] = {};
};

// Offset of the first occurrence of `pattern` in `block` that has at least
// one byte after it; empty when there is none. A match at offset 0 is
// returned as 0: the caller decides what it means.
std::optional<std::int32_t> FindMarker(const unsigned char* pattern, std::int32_t pattern_length,
                                       const unsigned char* block, std::int32_t block_length);

// The image bytes: imageLength bytes from imageStart.
inline unsigned char* ImageBytes(DriverImage& driver) {
  return driver.driverBuffer + driver.imageStart;
}
inline const unsigned char* ImageBytes(const DriverImage& driver) {
  return driver.driverBuffer + driver.imageStart;
}

// Reads the driver file at `path` (in any letter case, through `folders`),
// finds its image and entries, and writes the entry table. Returns false
// when the file cannot be read, changes while it is read or holds no
// usable image; prints nothing.
bool LoadDriver(const std::string& path, platform::FolderIndex* folders, DriverImage* driver);

// The same on a driver file already open.
bool LoadOpenDriver(platform::InputFile* file, DriverImage* driver);

// The same on bytes already read: `data` holds the `size` bytes of the
// file's start (at most kDriverBufferSize are used).
bool LoadDriverBytes(const unsigned char* data, std::size_t size, DriverImage* driver);

#endif  // KSSPACK_DRIVER_DRIVER_IMAGE_H_
