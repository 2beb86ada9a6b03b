// SPDX-License-Identifier: MIT
// Outputs on POSIX systems: descriptors, signals, owners.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/output.h"
#include "test_files.h"

namespace {

// Commits as the program does where it may replace what the name holds.
bool Commit(platform::PendingOutput* out) {
  return platform::CommitOutput(out, platform::OlderFile::kReplace) ==
         platform::CommitResult::kCommitted;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A write to an output without a file fails at once, whatever errno
// holds from before: an interrupted call left there is no reason to retry.
TEST(PosixOutputTest, WriteWithoutAFileFailsAtOnce) {
  const platform::OutputPiece piece = {"late", 4};
  for (bool pieces : {false, true}) {
    platform::OutputRun run;
    platform::PendingOutput out;
    errno = EINTR;
    if (pieces) {
      platform::WriteOutputPieces(&out, &piece, 1);
    } else {
      platform::WriteOutput(&out, piece.data, piece.size);
    }
    EXPECT_TRUE(out.failed) << (pieces ? "pieces" : "one block");
  }
}

// An output that goes, committed or not, closes its file. Its folder's
// descriptor is kept for the next output of that folder path while the
// path still names that folder, and until the run ends or sixteen other
// folders were written into since.
TEST(PosixOutputTest, EveryOutputClosesItsDescriptor) {
  TempFolder dir;
  TempFolder other;
  struct stat folder_info;
  ASSERT_EQ(stat(dir.path.c_str(), &folder_info), 0);
  int kept = -1;
  struct stat now;
  {
    platform::OutputRun run;
    for (bool commit : {false, true}) {
      int fd = -1;
      {
        platform::PendingOutput out;
        ASSERT_TRUE(platform::BeginOutput(dir / "OUT.KSS", &run, &out));
        fd = out.handle;
        ASSERT_NE(fcntl(fd, F_GETFD), -1);
        if (kept >= 0) {
          EXPECT_EQ(out.folder, kept) << "the folder is opened again";
        }
        kept = out.folder;
        if (commit) {
          EXPECT_TRUE(Commit(&out));
        }
      }
      EXPECT_EQ(fcntl(fd, F_GETFD), -1) << commit;
    }
    ASSERT_EQ(fstat(kept, &now), 0);
    EXPECT_TRUE(SameFile(now, folder_info));
    // Outputs of other folders keep theirs too, so that songs of a few
    // folders in turn open each once; past sixteen folders the one least
    // recently used is closed.
    for (int i = 0; i < 17; ++i) {
      const std::string folder = other / std::to_string(i);
      ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
      platform::PendingOutput out;
      ASSERT_TRUE(platform::BeginOutput(folder + "/OUT.KSS", &run, &out));
      EXPECT_NE(out.folder, kept);
      if (i == 0) {
        platform::PendingOutput again;
        ASSERT_TRUE(platform::BeginOutput(dir / "OUT.KSS", &run, &again));
        EXPECT_EQ(again.folder, kept) << "taken in turn, the folder is opened again";
      }
      if (i == 15) {
        ASSERT_EQ(fstat(kept, &now), 0);
        EXPECT_TRUE(SameFile(now, folder_info));
      }
    }
    // The number names nothing now, or another folder.
    EXPECT_TRUE(fstat(kept, &now) != 0 || !SameFile(now, folder_info));
    kept = -1;
    platform::PendingOutput out;
    ASSERT_TRUE(platform::BeginOutput(dir / "OUT.KSS", &run, &out));
    kept = out.folder;
  }
  // The run's end closes the folder it kept.
  EXPECT_TRUE(fstat(kept, &now) != 0 || !SameFile(now, folder_info));
}

// The descriptors the process holds.
int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

// An output begun again closes the file it had begun: it holds no more
// descriptors than at its first begin.
TEST(PosixOutputTest, BeginningAgainClosesTheFirstFile) {
  TempFolder dir;
  platform::OutputRun run;
  platform::PendingOutput out;
  ASSERT_TRUE(platform::BeginOutput(dir / "A.KSS", &run, &out));
  const int held = OpenDescriptors();
  ASSERT_GT(held, 0);
  ASSERT_TRUE(platform::BeginOutput(dir / "B.KSS", &run, &out));
  EXPECT_EQ(OpenDescriptors(), held);
}

// Two outputs held at once, in two folders, each go to their own folder
// and close everything they opened.
TEST(PosixOutputTest, OutputsHeldAtOnceKeepTheirFolders) {
  TempFolder first;
  TempFolder second;
  std::vector<int> handles;
  {
    platform::OutputRun run;
    platform::PendingOutput a;
    platform::PendingOutput b;
    ASSERT_TRUE(platform::BeginOutput(first / "A.KSS", &run, &a));
    ASSERT_TRUE(platform::BeginOutput(second / "B.KSS", &run, &b));
    platform::PendingOutput c;
    ASSERT_TRUE(platform::BeginOutput(first / "C.KSS", &run, &c));
    handles = {a.handle, b.handle, b.folder, c.handle};
    for (platform::PendingOutput* out : {&a, &b, &c}) ASSERT_TRUE(Commit(out));
  }
  for (int handle : handles) EXPECT_EQ(fcntl(handle, F_GETFD), -1);
  for (const std::string& path : {first / "A.KSS", second / "B.KSS", first / "C.KSS"}) {
    EXPECT_EQ(access(path.c_str(), F_OK), 0) << path;
  }
}

// Writes "new" into `path` as an output; false when it fails.
bool WriteNew(const std::string& path) {
  platform::OutputRun run;
  platform::PendingOutput out;
  if (!platform::BeginOutput(path, &run, &out)) return false;
  platform::WriteOutput(&out, "new", 3);
  return Commit(&out);
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (struct dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A folder renamed between two outputs of its path is not written into
// again: the next output goes to the folder that the path names then, or
// fails where it names none.
TEST(PosixOutputTest, FolderRenamedBetweenOutputsIsNotWrittenInto) {
  TempFolder dir;
  const std::string songs = dir / "songs";
  ASSERT_EQ(mkdir(songs.c_str(), 0755), 0);
  ASSERT_TRUE(WriteNew(songs + "/ONE.KSS"));
  ASSERT_EQ(rename(songs.c_str(), (dir / "moved").c_str()), 0);
  ASSERT_EQ(mkdir(songs.c_str(), 0755), 0);
  ASSERT_TRUE(WriteNew(songs + "/TWO.KSS"));
  ASSERT_EQ(rename(songs.c_str(), (dir / "gone").c_str()), 0);
  EXPECT_FALSE(WriteNew(songs + "/THREE.KSS"));
  EXPECT_EQ(Names(dir / "moved"), std::vector<std::string>{"ONE.KSS"});
  EXPECT_EQ(Names(dir / "gone"), std::vector<std::string>{"TWO.KSS"});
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
  // After a taken name the next name is looked at before it is linked,
  // after a free one linked at once: both orders, both ways.
  for (const Case& c : {Case{"NEW.KSS", false}, Case{"OLD.KSS", true}, Case{"OLD.KSS", true},
                        Case{"NEXT.KSS", false}, Case{"LAST.KSS", false}}) {
    std::vector<std::string> events = NameEvents(dir.path, [&] {
      platform::OutputRun run;
      platform::PendingOutput out;
      ASSERT_TRUE(platform::BeginOutput(dir / c.name, &run, &out));
      platform::WriteOutput(&out, "new", 3);
      ASSERT_TRUE(Commit(&out));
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

bool AtDefault(int signal_number) {
  struct sigaction now {};
  return sigaction(signal_number, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
         now.sa_handler == SIG_DFL;
}

// The ending signals are taken over only when a temporary file gets a
// name (here: an unnamed output replacing an older file, or a named one);
// a new unnamed output leaves them as they are, since nothing of it stays
// whatever ends the process. Those that the process already handles (a
// fuzzer's SIGALRM timer) or ignores stay so. The run's end gives back
// what it took over, so that each run starts from what the process had.
TEST(PosixOutputTest, SignalsThatTheHostHandlesStayItsOwn) {
  struct sigaction host {};
  host.sa_handler = HostHandler;
  ASSERT_EQ(sigaction(SIGALRM, &host, nullptr), 0);
  ASSERT_NE(std::signal(SIGUSR1, SIG_IGN), SIG_ERR);
  ASSERT_NE(std::signal(SIGUSR2, SIG_DFL), SIG_ERR);
  ASSERT_TRUE(AtDefault(SIGTERM)) << "an earlier run kept what it took over";
  TempFolder dir;
  for (int round = 0; round < 2; ++round) {
    platform::OutputRun run;
    for (int older : {0, 1}) {
      if (older == 1) std::ofstream(dir / "OUT.KSS") << "older";
      platform::PendingOutput out;
      ASSERT_TRUE(platform::BeginOutput(dir / "OUT.KSS", &run, &out));
      const bool unnamed = out.unnamed;
      ASSERT_TRUE(Commit(&out));
      if (older == 0 && unnamed) {
        EXPECT_TRUE(AtDefault(SIGUSR2)) << "taken over for a new file";
      }
    }
    EXPECT_FALSE(AtDefault(SIGUSR2));
    EXPECT_FALSE(AtDefault(SIGTERM));
    std::remove((dir / "OUT.KSS").c_str());
  }
  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGALRM, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, &HostHandler);
  ASSERT_EQ(sigaction(SIGUSR1, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  EXPECT_TRUE(AtDefault(SIGUSR2)) << "given back at the run's end";
  EXPECT_TRUE(AtDefault(SIGTERM)) << "given back at the run's end";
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
    platform::OutputRun run;
    platform::PendingOutput out;
    ASSERT_TRUE(platform::BeginOutput(dir / name, &run, &out));
    platform::WriteOutput(&out, "new", 3);
    ASSERT_TRUE(Commit(&out));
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
