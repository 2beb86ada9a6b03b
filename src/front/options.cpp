// SPDX-License-Identifier: MIT
#include "front/options.h"

#include <cctype>
#include <cstring>

#include "platform/process.h"

namespace {

// White space as the selected locale classes it; bytes 0x80 and above
// never count (code page 1252 counts the no-break space 0xA0 and 0x85).
bool IsSpace(unsigned char byte) { return byte < 0x80 && std::isspace(byte) != 0; }

constexpr char kDeviceOption[] = "-d";
constexpr char kSyncOption[] = "-s";

}  // namespace

bool MayBeOptionName(const std::string& arg) {
  // sizeof counts the closing zero byte, hence the minus 1. Both lengths are 2, so a song named
  // "ab" passes as well.
  return arg.size() == sizeof kDeviceOption - 1 || arg.size() == sizeof kSyncOption - 1;
}

bool IsOptionName(const platform::CaseMapping& upper, const std::string& arg, const char* option) {
  std::size_t length = std::strlen(option);
  if (arg.size() != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    // The cast keeps the index within 0 to 255, as a plain char may be negative for a byte such as
    // 0xE4.
    unsigned char a = upper[static_cast<unsigned char>(arg[i])];
    unsigned char b = upper[static_cast<unsigned char>(option[i])];
    if (a != b) return false;
  }
  return true;
}

std::int32_t DecimalValue(const std::string& arg) {
  std::size_t i = 0;
  while (i < arg.size() && IsSpace(static_cast<unsigned char>(arg[i]))) ++i;
  bool negative = false;
  // At most one sign is taken, so "+-5" and "- 5" stop before any digit and give 0.
  if (i < arg.size() && (arg[i] == '+' || arg[i] == '-')) {
    negative = arg[i] == '-';
    ++i;
  }
  // Unsigned arithmetic wraps modulo 2^32 where signed overflow would be undefined: "4294967346"
  // ends as 50.
  std::uint32_t value = 0;
  for (; i < arg.size() && arg[i] >= '0' && arg[i] <= '9'; ++i) {
    value = value * 10U + static_cast<std::uint32_t>(arg[i] - '0');
  }
  // For "-1" this gives 0xFFFFFFFF; its complement is 0, so the return below yields -0 - 1 = -1
  // without an out-of-range cast.
  if (negative) value = 0U - value;
  // Two's complement reading of the 32 bits.
  return value <= 0x7FFFFFFFU ? static_cast<std::int32_t>(value)
                              : -static_cast<std::int32_t>(~value) - 1;
}

Timing TimingForSyncRate(std::int32_t sync_rate) {
  // A value without digits, such as "PAL", arrives as 0 and so selects NTSC.
  return sync_rate == kPalSyncRate ? Timing::kPal : Timing::kNtsc;
}

void WalkArguments(const platform::CaseMapping& upper, const std::vector<std::string>& args,
                   const SongHandler& handler) {
  std::int32_t device_code = kDefaultDeviceCode;
  std::int32_t sync_rate = kDefaultSyncRate;
  for (std::size_t i = 0; i < args.size();) {
    const std::string& arg = args[i];
    bool device = IsOptionName(upper, arg, kDeviceOption);
    if (device || IsOptionName(upper, arg, kSyncOption)) {
      // The value is taken by position, whatever it looks like: in "-d -s 50" the device becomes 0
      // and "50" is handed on as a song.
      if (i + 1 >= args.size()) return;  // no value follows: nothing is left to convert
      (device ? device_code : sync_rate) = DecimalValue(args[i + 1]);
      i += 2;
      continue;
    }
    handler(arg, SongOptions{device_code, TimingForSyncRate(sync_rate)});
    ++i;
  }
}
