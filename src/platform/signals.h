// SPDX-License-Identifier: MIT
// Ending signals (POSIX) and console events (Windows: Ctrl+C, Ctrl+Break,
// the console closed) remove the temporary file being written before the
// process ends as they would have ended it.
#ifndef KSSPACK_PLATFORM_SIGNALS_H_
#define KSSPACK_PLATFORM_SIGNALS_H_

#include <functional>
#include <string>

#include "platform/file_identity.h"

namespace platform {

// Installs the handlers, once per run. Only events that would end the
// process are caught, and on POSIX only those left at their default: one
// the caller ignores (nohup) stays ignored, one a host already handles (a
// fuzzer's timer, a sanitizer) stays its own. The outputs call it before
// a temporary file gets a name.
void CatchEndingSignals();

// The temporary file that a handler removes: `name` in the folder `folder`
// (POSIX; on Windows `name` is a full path and `folder` unused). Each call
// replaces the last; the caught events wait while it is recorded.
void SetPendingTemporary(NativeHandle folder, const std::string& name);

// Forgets the pending temporary file.
void ClearPendingTemporary();

// Runs a change of names that no ending event may split: the caught
// events wait until `change` returns.
void WithEndingSignalsHeld(const std::function<void()>& change);

}  // namespace platform

#endif  // KSSPACK_PLATFORM_SIGNALS_H_
