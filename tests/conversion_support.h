// SPDX-License-Identifier: MIT
// What the Z80-driven tests share: the addresses of the MSX system and of
// the driver that the boot image serves or calls, and a conversion done
// as the program does it.
#ifndef KSSPACK_TESTS_CONVERSION_SUPPORT_H_
#define KSSPACK_TESTS_CONVERSION_SUPPORT_H_

#include <cstdint>
#include <string>

#include "driver/driver_image.h"
#include "fixtures.h"
#include "front/options.h"

// The BDOS entry and its random block read function.
constexpr std::uint16_t kBdos = 0xF37D;
constexpr unsigned char kRandomBlockRead = 0x27;

// The parameter block that the boot image fills for the driver: its first
// byte is the device number.
constexpr std::uint16_t kParams = 0xDA00;

// The driver's entry slots, where the boot image calls it.
constexpr std::uint16_t kKitSlot = kDriverLoadAddress + kEntryKitLoadSlot;
constexpr std::uint16_t kSongSlot = kDriverLoadAddress + kEntrySongLoadSlot;
constexpr std::uint16_t kPlaySlot = kDriverLoadAddress + kEntryPlaySlot;

// Converts `song_path` with `driver` as the program does: a fresh
// template, the system's path rules, the song's kit search. Its messages,
// as the program writes them, go to `messages` when given. Returns the
// output's bytes, empty when none was made.
Bytes ConvertAsTheProgram(const std::string& song_path, std::int32_t device_code, Timing timing,
                          DriverImage* driver, std::string* messages);

#endif  // KSSPACK_TESTS_CONVERSION_SUPPORT_H_
