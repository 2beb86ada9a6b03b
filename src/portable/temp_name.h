// SPDX-License-Identifier: MIT
// The temporary names under which an output is written before it gets its
// final name, and the loop that tries them: the same on every system.
#ifndef KSSPACK_PORTABLE_TEMP_NAME_H_
#define KSSPACK_PORTABLE_TEMP_NAME_H_

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// A temporary file name: ".ksspack-" + 12 letters and digits + ".tmp".
std::string TemporaryOutputName(std::uint64_t bits);

// What one try at a temporary name came to.
enum class TemporaryTry {
  kMade,   // the file was made under that name
  kTaken,  // a file of that name exists and stays untouched: try another
  kFailed  // anything else: no other name would do better
};

// Hands `attempt` temporary names made of fresh bits from `name_bits`
// until one is not taken or 100 were: with random names only a folder full
// of files of this pattern could use them up. Returns the last try.
TemporaryTry TryTemporaryNames(std::uint64_t (*name_bits)(),
                               const std::function<TemporaryTry(const std::string& name)>& attempt);

}  // namespace platform

#endif  // KSSPACK_PORTABLE_TEMP_NAME_H_
