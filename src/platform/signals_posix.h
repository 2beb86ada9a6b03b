// SPDX-License-Identifier: MIT
// Ending signals remove the temporary file being written before the
// process ends as they would have ended it (POSIX; on Windows the file is
// marked for deletion on its handle and the system removes it).
#ifndef KSSPACK_PLATFORM_SIGNALS_POSIX_H_
#define KSSPACK_PLATFORM_SIGNALS_POSIX_H_

#include <signal.h>

#include <cstddef>
#include <functional>
#include <string>

#include "platform/file_identity.h"

namespace platform {

constexpr int kSignalSlots = 129;
// Long enough for every temporary name of the program.
constexpr std::size_t kPendingNameSize = 64;

// The ending signals as one run holds them: those it took over with
// their former actions, and the temporary file that its handler removes
// (`pendingFolder`: its folder's descriptor, AT_FDCWD for the current
// folder, -1 for none; `pendingName`: its name there). A signal handler
// reaches only what the process can name, so the runs that hold signals
// are chained from one process-wide head, in the order they took them.
struct EndingSignals {
  bool caughtAny = false;  // CatchEndingSignals ran for this run
  sigset_t caught;         // empty until then
  struct sigaction previous[kSignalSlots];
  volatile sig_atomic_t pendingFolder = -1;
  char pendingName[kPendingNameSize] = {};
  EndingSignals* next = nullptr;

  EndingSignals();
  ~EndingSignals();
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;
};

// Installs the handlers, once per run. Only events that would end the
// process are caught, and only those left at their default: one the
// caller ignores (nohup) stays ignored, one a host already handles (a
// fuzzer's timer, a sanitizer) stays its own; a run started while another
// holds them shares that run's handlers. The outputs call it before a
// temporary file gets a name; the first process of a PID namespace calls
// it at the start of its run. The run's end (the destructor) gives back
// what it took over.
void CatchEndingSignals(EndingSignals* signals);

// The temporary file that a handler removes: `name` in the folder `folder`.
// Each call replaces the last; the caught events wait while it is recorded.
void SetPendingTemporary(EndingSignals* signals, NativeHandle folder, const std::string& name);

// Forgets the pending temporary file.
void ClearPendingTemporary(EndingSignals* signals);

// Runs a change of names that no ending event may split: the events that
// `signals` caught wait until `change` returns.
void WithEndingSignalsHeld(const EndingSignals& signals, const std::function<void()>& change);

}  // namespace platform

#endif  // KSSPACK_PLATFORM_SIGNALS_POSIX_H_
