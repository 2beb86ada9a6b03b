// SPDX-License-Identifier: MIT
// Inside the platform layer: what platform_common.cpp shares with the file
// of each system, and the small system pieces that the shared code calls.
// Nothing outside src/platform/ includes it.
#ifndef KSSPACK_PLATFORM_PLATFORM_INTERNAL_H_
#define KSSPACK_PLATFORM_PLATFORM_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace internal {

// -- Shared, in platform_common.cpp.

// The arguments one onward as argv holds them.
std::vector<std::string> ArgvArguments(int argc, char** argv);

// The size of a stream, measured by seeking to its end and back to its
// start. False when it cannot be measured.
bool MeasureBySeeking(std::FILE* file, std::uint64_t* size);

// Bits for temporary names that another program cannot foresee: the
// system's random source, mixed with the clock, the process id and a count
// so that two names never repeat even without it.
std::uint64_t RandomBits();

// What one try at a temporary name came to.
enum class NameTry {
  kDone,   // the name was taken and used
  kTaken,  // a file of that name exists: the next name is tried
  kFailed  // anything else: no other name would do better
};

// Tries fresh temporary names in `folder` (its path, empty or ending in a
// separator), each given whole to `attempt`, until one is not kTaken or
// kNameTries names were taken. Returns the last answer.
NameTry TryTemporaryNames(const std::string& folder,
                          const std::function<NameTry(const std::string& temp)>& attempt);

// The start of every BeginOutput: the handlers that remove the file on an
// ending signal are in place, what `out` held is abandoned, and its fields
// describe a fresh output to `final_path` without a file.
void StartOutput(const std::string& final_path, PendingOutput* out);

// The named temporary file of an output in `folder` (empty or ending in a
// separator): created exclusively under a fresh name, recorded for the
// signal handlers, and held by `out`. False when none could be made.
bool CreateNamedOutput(const std::string& folder, PendingOutput* out);

bool HasHandle(const PendingOutput& out);

// -- System pieces, in platform_posix.cpp or platform_win32.cpp.

// Bits from the system's random source, 0 when it fails.
std::uint64_t SystemRandomBits();
// The clock, in its finest unit.
std::uint64_t ClockBits();
std::uint64_t ProcessNumber();

// fseek and ftell with 64-bit offsets.
bool SeekFile(std::FILE* file, int whence);
std::int64_t FilePosition(std::FILE* file);

// Creates `temp` exclusively for writing, never through a link, and
// records it for the handler that removes it when the run is ended, both
// while that handler waits. kTaken when a file of that name exists.
NameTry CreateTemporary(const std::string& temp, OutputHandle* handle);

// Writes all `size` bytes, retrying short writes. False on any failure.
bool WriteAll(OutputHandle handle, const char* bytes, std::size_t size);

void CloseOutputHandle(OutputHandle handle);

// Removes the temporary file `temp` and forgets it, while the handler that
// would remove it waits.
void RemoveTemporary(const std::string& temp);

}  // namespace internal
}  // namespace platform

#endif  // KSSPACK_PLATFORM_PLATFORM_INTERNAL_H_
