// SPDX-License-Identifier: MIT
// Windows-only part of the console events that the tests reach directly.
#ifndef KSSPACK_PLATFORM_SIGNALS_WIN32_H_
#define KSSPACK_PLATFORM_SIGNALS_WIN32_H_

namespace platform {

// The console control handler that CatchEndingSignals installs (the types
// are BOOL WINAPI and DWORD). The system runs it on a thread of its own
// while the main thread may hold the temporary file open: it removes that
// file, keeps the lock on it for good so that no other file is started,
// and returns false, so that the next handler (the default one) ends the
// process.
int __stdcall RemovePendingOnInterrupt(unsigned long control_event);

}  // namespace platform

#endif  // KSSPACK_PLATFORM_SIGNALS_WIN32_H_
