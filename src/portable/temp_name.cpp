// SPDX-License-Identifier: MIT
#include "portable/temp_name.h"

namespace platform {

namespace {

// Turns the caller's bits into temporary names and offers them one by one; this cap ends the loop
// when each name is taken.
constexpr int kNameTries = 100;

}  // namespace

std::string TemporaryOutputName(std::uint64_t bits) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name = ".ksspack-";
  for (int i = 0; i < 12; ++i) {
    // Lowest digit first: 36 gives "01" and then zeros. Bits that differ by a multiple of 36^12
    // share a name.
    name += kDigits[bits % 36];
    bits /= 36;
  }
  return name + ".tmp";
}

TemporaryTry TryTemporaryNames(
    std::uint64_t (*name_bits)(),
    const std::function<TemporaryTry(const std::string& name)>& attempt) {
  TemporaryTry result = TemporaryTry::kTaken;
  for (int i = 0; i < kNameTries && result == TemporaryTry::kTaken; ++i) {
    result = attempt(TemporaryOutputName(name_bits()));
  }
  return result;
}

}  // namespace platform
