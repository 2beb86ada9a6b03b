// SPDX-License-Identifier: MIT
// Console events on Windows: Ctrl+C, Ctrl+Break and the console closed.
// One lock keeps the pending temporary file and the file system in step:
// whatever records, creates, renames or removes it holds the lock, and the
// handler takes it and never gives it back, so nothing new starts while
// the process ends.
#include "platform/signals.h"

#include <cstdlib>
#include <cstring>

#include <windows.h>

#include "platform/signals_win32.h"
#include "platform/wide_path_win32.h"

namespace platform {

namespace {

// Ready before main, so that every use finds it made.
struct PendingLock {
  CRITICAL_SECTION section;
  PendingLock() { InitializeCriticalSection(&section); }
};
PendingLock g_lock;

// The temporary file's wide path, read by the handler; from malloc, so
// that the handler never meets a string being moved.
wchar_t* g_pending_temp = nullptr;
bool g_handler_installed = false;

}  // namespace

BOOL WINAPI RemovePendingOnInterrupt(DWORD) {
  EnterCriticalSection(&g_lock.section);
  // The main thread holds the file open; it shares deletion, so the file
  // goes when the process ends and closes it.
  if (g_pending_temp != nullptr) DeleteFileW(g_pending_temp);
  // Not handled here: the next handler (the default one) ends the process.
  return FALSE;
}

void CatchEndingSignals() {
  if (g_handler_installed) return;
  g_handler_installed = true;
  SetConsoleCtrlHandler(RemovePendingOnInterrupt, TRUE);
}

void WithEndingSignalsHeld(const std::function<void()>& change) {
  EnterCriticalSection(&g_lock.section);
  change();
  LeaveCriticalSection(&g_lock.section);
}

void SetPendingTemporary(NativeHandle folder, const std::string& name) {
  (void)folder;
  std::wstring wide = WidePath(name);
  std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(std::malloc(bytes));
  if (copy != nullptr) std::memcpy(copy, wide.c_str(), bytes);
  WithEndingSignalsHeld([copy] {
    std::free(g_pending_temp);
    g_pending_temp = copy;
  });
}

void ClearPendingTemporary() {
  WithEndingSignalsHeld([] {
    std::free(g_pending_temp);
    g_pending_temp = nullptr;
  });
}

}  // namespace platform
