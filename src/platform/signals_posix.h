// SPDX-License-Identifier: MIT
// Ending signals remove the temporary file being written before the
// process ends as they would have ended it (POSIX; on Windows the file is
// marked for deletion on its handle and the system removes it).
#ifndef KSSPACK_PLATFORM_SIGNALS_POSIX_H_
#define KSSPACK_PLATFORM_SIGNALS_POSIX_H_

#include <functional>
#include <string>

#include "platform/file_identity.h"

namespace platform {

// Installs the handlers, once per run. Only events that would end the
// process are caught, and only those left at their default: one the
// caller ignores (nohup) stays ignored, one a host already handles (a
// fuzzer's timer, a sanitizer) stays its own. The outputs call it before
// a temporary file gets a name.
void CatchEndingSignals();

// The temporary file that a handler removes: `name` in the folder `folder`.
// Each call replaces the last; the caught events wait while it is recorded.
void SetPendingTemporary(NativeHandle folder, const std::string& name);

// Forgets the pending temporary file.
void ClearPendingTemporary();

// Runs a change of names that no ending event may split: the caught
// events wait until `change` returns.
void WithEndingSignalsHeld(const std::function<void()>& change);

}  // namespace platform

#endif  // KSSPACK_PLATFORM_SIGNALS_POSIX_H_
