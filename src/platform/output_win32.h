// SPDX-License-Identifier: MIT
// Windows-only part of the output that the tests reach directly.
#ifndef KSSPACK_PLATFORM_OUTPUT_WIN32_H_
#define KSSPACK_PLATFORM_OUTPUT_WIN32_H_

#include <string>
#include <vector>

#include "platform/output.h"
#include "portable/temp_name.h"

namespace platform {

// Creates `temp` (a full path) exclusively as the file that `out` writes,
// marked for deletion when its handle closes; with kMade `out` holds it.
TemporaryTry CreateTemporaryOutput(const std::string& temp, PendingOutput* out);

// What a failed exclusive creation of a temporary name means, by its
// error code: a name taken (an existing file, or one being deleted, which
// is refused as access denied) is a retry; anything else ends the tries.
TemporaryTry TemporaryTryAfter(unsigned long error);

// The FILE_RENAME_INFO that gives an open file the name `wide_final`,
// replacing a file there when `older` allows, in a buffer of the size the
// call is given.
std::vector<unsigned char> RenameInfoFor(const std::wstring& wide_final, OlderFile older);

}  // namespace platform

#endif  // KSSPACK_PLATFORM_OUTPUT_WIN32_H_
