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

// The runs that hold ending signals, the latest first: what the handler
// reads, the one thing a handler can reach. Changed only while the
// caught signals wait.
EndingSignals* volatile g_runs = nullptr;

// The run whose handlers are installed: the one that took the signals over.
EndingSignals* Installer() {
  EndingSignals* run = g_runs;
  while (run != nullptr && run->next != nullptr) run = run->next;
  return run;
}

// Removes the pending temporary files, then ends the process as the signal
// would have. The signal's former action is put back; a fault of the
// program itself (a kernel-sent SIGSEGV, SIGBUS, SIGFPE or SIGILL) comes
// back by itself when the handler returns, any other signal is raised
// again. Should the process still run after that (the first process of a
// PID namespace ignores signals left at their default), it ends with 128 +
// the signal, the status a shell gives a process that a signal ended.
extern "C" void RemovePendingAndEnd(int signal_number, siginfo_t* info, void*) {
  for (EndingSignals* run = g_runs; run != nullptr; run = run->next) {
    int folder = run->pendingFolder;
    if (folder != -1) unlinkat(folder, run->pendingName, 0);
  }
  EndingSignals* installer = Installer();
  if (installer != nullptr) sigaction(signal_number, &installer->previous[signal_number], nullptr);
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
void Catch(EndingSignals* signals, int signal_number, const struct sigaction& action) {
  if (signal_number <= 0 || signal_number >= kSignalSlots) return;
  struct sigaction& previous = signals->previous[signal_number];
  if (sigaction(signal_number, &action, &previous) != 0) return;
  if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) {
    sigaction(signal_number, &previous, nullptr);
    return;
  }
  sigaddset(&signals->caught, signal_number);
}

}  // namespace

EndingSignals::EndingSignals() { sigemptyset(&caught); }

EndingSignals::~EndingSignals() {
  if (!caughtAny) return;
  const bool installer = Installer() == this;
  sigset_t saved;
  sigprocmask(SIG_BLOCK, &caught, &saved);
  EndingSignals* volatile* link = &g_runs;
  while (*link != nullptr && *link != this) link = &(*link)->next;
  if (*link == this) *link = next;
  if (installer) {
    for (int signal_number = 1; signal_number < kSignalSlots; ++signal_number) {
      if (sigismember(&caught, signal_number) == 1) {
        sigaction(signal_number, &previous[signal_number], nullptr);
      }
    }
    // Runs end in the reverse order of their start; one still going
    // after its installer keeps no handler.
    g_runs = nullptr;
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

void CatchEndingSignals(EndingSignals* signals) {
  if (signals->caughtAny) return;
  signals->caughtAny = true;
  EndingSignals* holder = g_runs;
  if (holder != nullptr) {
    // Another run holds them: its handler serves this run too.
    signals->caught = holder->caught;
    WithEndingSignalsHeld(*signals, [&] {
      signals->next = g_runs;
      g_runs = signals;
    });
    return;
  }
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
  // Chained first, so that a signal caught at once finds the run.
  g_runs = signals;
  for (int signal_number : kEndingSignals) Catch(signals, signal_number, action);
#ifdef SIGRTMIN
  for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) {
    Catch(signals, real_time, action);
  }
#endif
}

void WithEndingSignalsHeld(const EndingSignals& signals, const std::function<void()>& change) {
  sigset_t saved;
  sigprocmask(SIG_BLOCK, &signals.caught, &saved);
  change();
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

void SetPendingTemporary(EndingSignals* signals, NativeHandle folder, const std::string& name) {
  WithEndingSignalsHeld(*signals, [&] {
    signals->pendingFolder = -1;
    std::size_t length = name.size() < kPendingNameSize - 1 ? name.size() : kPendingNameSize - 1;
    std::memcpy(signals->pendingName, name.data(), length);
    signals->pendingName[length] = '\0';
    signals->pendingFolder = folder;
  });
}

void ClearPendingTemporary(EndingSignals* signals) { signals->pendingFolder = -1; }

}  // namespace platform
