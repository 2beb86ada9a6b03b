// SPDX-License-Identifier: MIT
// Windows-only part of the output that the tests reach directly.
#ifndef KSSPACK_PLATFORM_OUTPUT_WIN32_H_
#define KSSPACK_PLATFORM_OUTPUT_WIN32_H_

#include <string>

#include "platform/output.h"
#include "portable/temp_name.h"

namespace platform {

// Creates `temp` (a full path) exclusively as the file that `out` writes,
// marked for deletion when its handle closes; with kMade `out` holds it.
TemporaryTry CreateTemporaryOutput(const std::string& temp, PendingOutput* out);

}  // namespace platform

#endif  // KSSPACK_PLATFORM_OUTPUT_WIN32_H_
