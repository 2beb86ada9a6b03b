// SPDX-License-Identifier: MIT
// Ending signals on POSIX systems: the handler removes the pending
// temporary file through the descriptor of its folder, then ends the
// process as the signal would have.
#include "platform/signals_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace platform {

namespace {

// The signals whose default action ends the process (SIGKILL cannot be
// caught; the unnamed file covers it on Linux).
// clang-format off
const int kEndingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS, SIGFPE,
    SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,   SIGTERM, SIGXCPU, SIGVTALRM,
    SIGPROF, SIGSYS,
#ifdef __linux__
    // Ending by default on Linux only (other systems ignore some of them).
    SIGSTKFLT, SIGPOLL, SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};
// clang-format on

constexpr int kSignalSlots = 129;
// Long enough for every temporary name of the program.
constexpr std::size_t kPendingNameSize = 64;

// The pending temporary file: its folder's descriptor (AT_FDCWD for the
// current folder, -1 for none) and its name there, read by the handler.
volatile sig_atomic_t g_pending_folder = -1;
char g_pending_name[kPendingNameSize];

bool g_installed = false;
sigset_t g_caught;
struct sigaction g_previous[kSignalSlots];

// Removes the pending temporary file, then ends the process as the signal
// would have. The signal's former action is put back; a fault of the
// program itself (a kernel-sent SIGSEGV, SIGBUS, SIGFPE or SIGILL) comes
// back by itself when the handler returns, any other signal is raised
// again. Should the process still run after that (the first process of a
// PID namespace ignores signals left at their default), it ends with 128 +
// the signal, the status a shell gives a process that a signal ended.
extern "C" void RemovePendingAndEnd(int signal_number, siginfo_t* info, void*) {
  int folder = g_pending_folder;
  if (folder != -1) unlinkat(folder, g_pending_name, 0);
  sigaction(signal_number, &g_previous[signal_number], nullptr);
  bool fault = signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE ||
               signal_number == SIGILL;
  if (fault && info != nullptr && info->si_code > 0) return;
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal_number);
  sigprocmask(SIG_UNBLOCK, &own, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

// Takes over `signal_number` when it is left at its default: one call,
// and a second only to give back a signal that was not.
void Catch(int signal_number, const struct sigaction& action) {
  if (signal_number <= 0 || signal_number >= kSignalSlots) return;
  struct sigaction& previous = g_previous[signal_number];
  if (sigaction(signal_number, &action, &previous) != 0) return;
  if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) {
    sigaction(signal_number, &previous, nullptr);
    return;
  }
  sigaddset(&g_caught, signal_number);
}

}  // namespace

void CatchEndingSignals() {
  if (g_installed) return;
  g_installed = true;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = RemovePendingAndEnd;
  action.sa_flags = SA_SIGINFO;
  // One clean-up at a time: every other ending signal waits meanwhile.
  sigemptyset(&action.sa_mask);
  for (int signal_number : kEndingSignals) sigaddset(&action.sa_mask, signal_number);
#ifdef SIGRTMIN
  for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) {
    sigaddset(&action.sa_mask, real_time);
  }
#endif
  sigemptyset(&g_caught);
  for (int signal_number : kEndingSignals) Catch(signal_number, action);
#ifdef SIGRTMIN
  for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) Catch(real_time, action);
#endif
}

void WithEndingSignalsHeld(const std::function<void()>& change) {
  sigset_t saved;
  sigprocmask(SIG_BLOCK, &g_caught, &saved);
  change();
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

void SetPendingTemporary(NativeHandle folder, const std::string& name) {
  WithEndingSignalsHeld([&] {
    g_pending_folder = -1;
    std::size_t length = name.size() < kPendingNameSize - 1 ? name.size() : kPendingNameSize - 1;
    std::memcpy(g_pending_name, name.data(), length);
    g_pending_name[length] = '\0';
    g_pending_folder = folder;
  });
}

void ClearPendingTemporary() { g_pending_folder = -1; }

}  // namespace platform
