// SPDX-License-Identifier: MIT
// Outputs on POSIX systems: descriptors, signals, owners.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/output.h"
#include "test_files.h"

namespace {

// An output that goes uncommitted closes its descriptor, as does a commit.
TEST(PosixOutputTest, EveryOutputClosesItsDescriptor) {
  TempFolder dir;
  for (bool commit : {false, true}) {
    int fd = -1;
    int folder = -1;
    {
      platform::PendingOutput out;
      ASSERT_TRUE(platform::BeginOutput(dir / "OUT.KSS", &out));
      fd = out.handle;
      folder = out.folder;
      ASSERT_NE(fcntl(fd, F_GETFD), -1);
      ASSERT_NE(fcntl(folder, F_GETFD), -1);
      if (commit) {
        EXPECT_TRUE(platform::CommitOutput(&out));
      }
    }
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << commit;
    EXPECT_EQ(fcntl(folder, F_GETFD), -1) << commit;
  }
}

// The changes of names in a folder while `write` runs, as inotify reports
// them: "CREATE NAME", "MOVED_TO NAME", "DELETE NAME" and so on.
template <typename Write>
std::vector<std::string> NameEvents(const std::string& folder, Write write) {
  std::vector<std::string> events;
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, folder.c_str(),
                                     IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE) < 0) {
    ADD_FAILURE() << "inotify";
    return events;
  }
  write();
  alignas(struct inotify_event) char buffer[65536];
  ssize_t got;
  while ((got = read(watch, buffer, sizeof buffer)) > 0) {
    for (char* at = buffer; at < buffer + got;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(at);
      const char* kind = (event->mask & IN_CREATE) != 0       ? "CREATE"
                         : (event->mask & IN_MOVED_FROM) != 0 ? "MOVED_FROM"
                         : (event->mask & IN_MOVED_TO) != 0   ? "MOVED_TO"
                                                              : "DELETE";
      events.push_back(std::string(kind) + " " + (event->len > 0 ? event->name : ""));
      at += sizeof(struct inotify_event) + event->len;
    }
  }
  close(watch);
  return events;
}

// A new output appears directly under its final name, never under a
// temporary one; a replaced one arrives by a move over the older file,
// whose name never goes away meanwhile.
TEST(PosixOutputTest, NewOutputTakesItsNameDirectly) {
  TempFolder dir;
  std::ofstream(dir / "OLD.KSS") << "older";
  struct Case {
    const char* name;
    bool replacing;
  };
  for (const Case& c : {Case{"NEW.KSS", false}, Case{"OLD.KSS", true}}) {
    std::vector<std::string> events = NameEvents(dir.path, [&] {
      platform::PendingOutput out;
      ASSERT_TRUE(platform::BeginOutput(dir / c.name, &out));
      platform::WriteOutput(&out, "new", 3);
      ASSERT_TRUE(platform::CommitOutput(&out));
    });
    ASSERT_FALSE(events.empty()) << c.name;
    if (!c.replacing) {
      EXPECT_EQ(events, std::vector<std::string>{std::string("CREATE ") + c.name});
    } else {
      EXPECT_EQ(events.back(), std::string("MOVED_TO ") + c.name);
      for (const std::string& event : events) {
        EXPECT_NE(event, std::string("DELETE ") + c.name);
        EXPECT_NE(event, std::string("MOVED_FROM ") + c.name);
      }
    }
    std::ifstream in(dir / c.name);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "new") << c.name;
  }
}

void HostHandler(int) {}

// The first output takes over the ending signals left at their default,
// and leaves alone those that the process already handles (a fuzzer's
// SIGALRM timer) or ignores. ctest runs each test in a process of its own,
// where no earlier output has taken them over yet.
TEST(PosixOutputTest, SignalsThatTheHostHandlesStayItsOwn) {
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &before), 0);
  if ((before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_DFL) {
    GTEST_SKIP() << "an earlier test of this process has begun an output";
  }
  struct sigaction host {};
  host.sa_handler = HostHandler;
  ASSERT_EQ(sigaction(SIGALRM, &host, nullptr), 0);
  ASSERT_NE(std::signal(SIGUSR1, SIG_IGN), SIG_ERR);
  ASSERT_NE(std::signal(SIGUSR2, SIG_DFL), SIG_ERR);
  TempFolder dir;
  {
    platform::PendingOutput out;
    ASSERT_TRUE(platform::BeginOutput(dir / "OUT.KSS", &out));
  }
  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGALRM, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, &HostHandler);
  ASSERT_EQ(sigaction(SIGUSR1, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  ASSERT_EQ(sigaction(SIGUSR2, nullptr, &now), 0);
  EXPECT_TRUE((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != SIG_DFL);
  std::signal(SIGALRM, SIG_DFL);
  std::signal(SIGUSR1, SIG_DFL);
}

// A replaced output keeps its owner and group where the system permits
// (root over another user's file), its permissions without set-user-ID
// and set-group-ID; a new file is the writer's own.
TEST(PosixOutputTest, ReplacedOutputKeepsItsOwnerAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TempFolder dir;
  std::ofstream(dir / "A.KSS") << "older";
  const uid_t kUser = 65534;  // nobody
  const gid_t kGroup = 65533;
  ASSERT_EQ(chown((dir / "A.KSS").c_str(), kUser, kGroup), 0);
  ASSERT_EQ(chmod((dir / "A.KSS").c_str(), 06640), 0);
  for (const char* name : {"A.KSS", "B.KSS"}) {
    platform::PendingOutput out;
    ASSERT_TRUE(platform::BeginOutput(dir / name, &out));
    platform::WriteOutput(&out, "new", 3);
    ASSERT_TRUE(platform::CommitOutput(&out));
  }
  struct stat replaced;
  struct stat made;
  ASSERT_EQ(stat((dir / "A.KSS").c_str(), &replaced), 0);
  ASSERT_EQ(stat((dir / "B.KSS").c_str(), &made), 0);
  EXPECT_EQ(replaced.st_uid, kUser);
  EXPECT_EQ(replaced.st_gid, kGroup);
  EXPECT_EQ(replaced.st_mode & 07777, 0640u);
  EXPECT_EQ(made.st_uid, 0u);
}

}  // namespace
