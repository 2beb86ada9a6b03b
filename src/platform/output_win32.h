// SPDX-License-Identifier: MIT
// Windows-only part of the output that the tests reach directly.
#ifndef KSSPACK_PLATFORM_OUTPUT_WIN32_H_
#define KSSPACK_PLATFORM_OUTPUT_WIN32_H_

#include <string>

#include "platform/output.h"

namespace platform {

// What one try at a temporary name came to.
enum class TemporaryTry {
  kMade,   // the file was made and `out` holds it
  kTaken,  // a file of that name exists and stays untouched: try another
  kFailed  // anything else: no other name would do better
};

// Creates `temp` (a full path) exclusively as the file that `out` writes,
// marked for deletion when its handle closes.
TemporaryTry CreateTemporaryOutput(const std::string& temp, PendingOutput* out);

}  // namespace platform

#endif  // KSSPACK_PLATFORM_OUTPUT_WIN32_H_
