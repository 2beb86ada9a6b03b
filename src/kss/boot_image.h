// SPDX-License-Identifier: MIT
// The 512-byte Z80 boot image, loaded at 0x3E00-0x3FFF, directly below the
// driver image. Its source is boot.asm beside this file; boot_image.cpp
// holds the same bytes.
//
//   Z80 address    offset  bytes  contents
//   0x3E00-0x3E02  0       3      tag "MBM"
//   0x3E03         3       1      device digit '0', '1' or '2' (per song)
//   0x3E04-0x3E0F  4       12     spaces
//   0x3E10-0x3E3F  16      48     title: 40 song bytes, 8 zeros (per song)
//   0x3E40-0x3EDF  64      160    init routine
//   0x3EE0-0x3F04  224     37     song copy routine (segment 6 to 0)
//   0x3F05-0x3F0D  261     9      compare routine (DCOMPR)
//   0x3F0E-0x3F1D  270     16     BDOS substitute; 0x3F1C GETCPU answer,
//                                 0x3F1D bare return (CALSLT, CHGCPU)
//   0x3F1E-0x3F25  286     8      far-call substitute (CALLF)
//   0x3F26         294     1      segment counter, stored as 0
//   0x3F27-0x3F2F  295     9      zeros
//   0x3F30-0x3F54  304     37     stack guard, the KSS init address: runs
//                                 the init routine on the lower of the
//                                 player's stack and 0xF37D (the BDOS jump
//                                 it writes), then returns to the player
//                                 on the player's own stack
//   0x3F55-0x3F58  341     4      the guard's saved return address and SP
//   0x3F59-0x3FFF  345     167    zeros
#ifndef KSSPACK_KSS_BOOT_IMAGE_H_
#define KSSPACK_KSS_BOOT_IMAGE_H_

#include <cstdint>

constexpr int kBootImageSize = 512;
constexpr std::uint16_t kBootLoadAddress = 0x3E00;
constexpr std::uint16_t kBootInitAddress = 0x3E40;
constexpr std::uint16_t kBootGuardAddress = 0x3F30;
constexpr std::uint16_t kKssPlayAddress = 0xFD9F;  // H.TIMI

constexpr int kBootTag = 0;
constexpr int kBootDeviceDigit = 3;
constexpr int kBootSpaces = 4;
constexpr int kBootTitle = 16;
constexpr int kBootTitleFieldSize = 48;
constexpr int kBootInit = kBootInitAddress - kBootLoadAddress;
constexpr int kBootSegmentCounter = 0x3F26 - kBootLoadAddress;
constexpr int kBootGuard = kBootGuardAddress - kBootLoadAddress;

static_assert(kBootDeviceDigit == kBootTag + 3, "the digit follows the three-letter tag");
static_assert(kBootTitle == kBootSpaces + 12, "twelve spaces before the title");
static_assert(kBootTitle + kBootTitleFieldSize == kBootInit, "title field ends where init starts");
static_assert(kBootSegmentCounter < kBootGuard, "the counter lies below the guard");
static_assert(kBootLoadAddress + kBootImageSize == 0x4000, "boot image ends below the driver");

extern const unsigned char kBootImageBytes[kBootImageSize];

#endif  // KSSPACK_KSS_BOOT_IMAGE_H_
