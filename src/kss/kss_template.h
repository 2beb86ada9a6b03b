// SPDX-License-Identifier: MIT
// The 544-byte block that opens every KSS file: the 32-byte KSSX header
// followed by the 512-byte Z80 boot image, with the per-song fields.
//
// KSSX header (little-endian words):
//   offset  width  field                 value
//   0       4      magic                 "KSSX"
//   4       2      load address          0x3E00 (the boot image)
//   6       2      initial-data length   per song: 512 + D (+ 56 with a kit)
//   8       2      init address          0x3F30 (the boot image's stack guard)
//   10      2      play address          0xFD9F (H.TIMI)
//   12      1      first bank            per song: 4 with a kit, 6 without
//   13      1      bank count            per song: 3 with a kit, 1 without
//   14      1      extra-header size     0x10
//   15      1      device flags          per song (KssDeviceFlags)
//   16      16     extra header          zero
//
// File layout: this block, the driver image (D bytes, Z80 0x4000 on), with
// a kit its first 32824 bytes (56 in the initial data, then banks 4 and
// 5), then the whole song (bank 6).
#ifndef KSSPACK_KSS_KSS_TEMPLATE_H_
#define KSSPACK_KSS_KSS_TEMPLATE_H_

#include <cstddef>
#include <cstdint>

#include "kss/boot_image.h"

constexpr int kKssHeaderSize = 32;
constexpr int kKssTemplateSize = kKssHeaderSize + kBootImageSize;

constexpr char kKssMagic[4] = {'K', 'S', 'S', 'X'};
constexpr int kHeaderMagic = 0;
constexpr int kHeaderLoadAddress = 4;
constexpr int kHeaderInitialDataLength = 6;
constexpr int kHeaderInitAddress = 8;
constexpr int kHeaderPlayAddress = 10;
constexpr int kHeaderFirstBank = 12;
constexpr int kHeaderBankCount = 13;
constexpr int kHeaderExtraSize = 14;
constexpr int kHeaderDeviceFlags = 15;
constexpr int kHeaderExtra = 16;
constexpr int kHeaderExtraLength = 16;

static_assert(kHeaderExtra + kHeaderExtraLength == kKssHeaderSize, "header is 32 bytes");
static_assert(kKssTemplateSize == 544, "template is header plus boot image");

// Kit bytes: 56 go into the initial data behind the driver image, the next
// 32768 fill banks 4 and 5.
constexpr int kKitInitialDataBytes = 56;
constexpr int kKssBankSize = 16384;
constexpr int kKitBankCount = 2;
constexpr int kKitBytesWritten = kKitInitialDataBytes + kKitBankCount * kKssBankSize;
static_assert(kKitBytesWritten == 32824, "a kit fills 56 bytes and two banks");

constexpr unsigned char kFirstBankWithKit = 4;
constexpr unsigned char kBankCountWithKit = 3;
constexpr unsigned char kFirstBankWithoutKit = 6;  // the song's bank
constexpr unsigned char kBankCountWithoutKit = 1;
static_assert(kFirstBankWithKit + kBankCountWithKit == kFirstBankWithoutKit + kBankCountWithoutKit,
              "the song is the last bank either way");

constexpr unsigned char kDeviceFlagPal = 0x40;

// The song's timing, chosen on the command line by its sync rate: PAL sets
// kDeviceFlagPal in the device flags.
enum class Timing { kPal, kNtsc };

// What the command line chose for a song: the device code and the timing,
// handed on together from the option loop to the bytes they set.
struct SongOptions {
  std::int32_t deviceCode = 0;
  Timing timing = Timing::kNtsc;
};

// Process-wide: the conversion sets the per-song fields before each write.
struct KssTemplate {
  unsigned char bytes[kKssTemplateSize];
};

// Fills the template with its constant header and boot image; the per-song
// fields read 0, 0, 0 and 0x0D.
void InitKssTemplate(KssTemplate* kss);

// Initial-data length, first bank and bank count for a driver image of
// `image_length` bytes, with or without a kit.
void SetSongLayout(KssTemplate* kss, std::int32_t image_length, bool with_kit);

// Device flags and the boot image's device digit, chosen together by the
// device code (flags 0x0C msxaudio for 0 and any unknown value, 0x05
// msxmusic for 1, 0x0D both for 2, 0x1D stereo for 3), then the PAL bit
// for Timing::kPal.
void SetDevice(KssTemplate* kss, std::int32_t device_code, Timing timing);

// The boot image's device digit: '1' for 1, '2' for 2 and 3, else '0'.
void SetDeviceDigit(KssTemplate* kss, std::int32_t device_code);

// The boot image's title field: the `length` bytes of `title` (at most
// kBootTitleFieldSize), then zeros to the end of the field.
void SetSongTitle(KssTemplate* kss, const unsigned char* title, std::size_t length);

#endif  // KSSPACK_KSS_KSS_TEMPLATE_H_
