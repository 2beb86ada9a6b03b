// SPDX-License-Identifier: MIT
// The option and song loop: "-d" and "-s" set the values for the songs
// that follow them; every other argument is a song path, converted at once.
#ifndef KSSPACK_FRONT_OPTIONS_H_
#define KSSPACK_FRONT_OPTIONS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kss/kss_template.h"
#include "portable/path_rules.h"

constexpr std::int32_t kDefaultDeviceCode = 0;
constexpr std::int32_t kDefaultSyncRate = 60;
constexpr std::int32_t kPalSyncRate = 50;

// True when `arg` has the option's length and every byte, upper-cased by
// `upper` (the selected locale's mapping), equals the option's byte
// upper-cased.
bool IsOptionName(const platform::CaseMapping& upper, const std::string& arg, const char* option);

// True when `arg` has the length of an option name: only such an
// argument is compared by the locale's case mapping, and an option value
// is read (by the locale's white space) only after one.
bool MayBeOptionName(const std::string& arg);

// Leading white space (as the selected locale classes it, never a byte
// 0x80 or above), an optional sign, decimal digits with 32-bit
// wrap-around; 0 without digits. Never fails.
std::int32_t DecimalValue(const std::string& arg);

// The timing for a sync rate: PAL for 50, NTSC for any other.
Timing TimingForSyncRate(std::int32_t sync_rate);

// Called for every song path with the values in force when it is reached.
using SongHandler = std::function<void(const std::string& song_path, const SongOptions& options)>;

// Walks the arguments left to right, option names compared through
// `upper`. An option as the very last argument has no value and ends the
// walk.
void WalkArguments(const platform::CaseMapping& upper, const std::vector<std::string>& args,
                   const SongHandler& handler);

#endif  // KSSPACK_FRONT_OPTIONS_H_
