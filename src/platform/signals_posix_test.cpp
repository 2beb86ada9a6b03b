// SPDX-License-Identifier: MIT
// The ending signals held around a change of names.
#include "platform/signals_posix.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace {

bool Blocked(int signal_number) {
  sigset_t now;
  sigprocmask(SIG_SETMASK, nullptr, &now);
  return sigismember(&now, signal_number) == 1;
}

// Within the change the caught signals wait; afterwards the mask is the
// caller's again, whatever it held: a signal the caller blocked stays
// blocked, one it left open is open.
TEST(SignalsPosixTest, HeldSignalsGiveBackTheCallersMask) {
  platform::EndingSignals signals;
  platform::CatchEndingSignals(&signals);
  sigset_t saved;
  sigprocmask(SIG_SETMASK, nullptr, &saved);
  for (int caller_blocked : {SIGUSR1, SIGTERM, SIGHUP}) {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, caller_blocked);
    sigprocmask(SIG_BLOCK, &block, nullptr);
    bool held_inside = false;
    platform::WithEndingSignalsHeld(signals,
                                    [&] { held_inside = Blocked(SIGTERM) && Blocked(SIGINT); });
    EXPECT_TRUE(held_inside) << caller_blocked;
    EXPECT_TRUE(Blocked(caller_blocked)) << caller_blocked;
    EXPECT_EQ(Blocked(SIGINT), false) << caller_blocked;
    EXPECT_EQ(Blocked(SIGTERM), caller_blocked == SIGTERM) << caller_blocked;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
  }
}

}  // namespace
