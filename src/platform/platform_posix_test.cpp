// SPDX-License-Identifier: MIT
// The POSIX reading of file names and the opening of files for reading.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "convert/file_names.h"
#include "platform/platform.h"
#include "test_files.h"

namespace {

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The first bytes of the file that OpenForReading opens, or "-" for none.
std::string Opened(const std::string& path, bool any_case) {
  std::FILE* file = platform::OpenForReading(path, any_case);
  if (file == nullptr) return "-";
  char buffer[64];
  std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  return std::string(buffer, got);
}

TEST(PosixNamesTest, OnlySlashSeparatesAndNoByteIsALeadByte) {
  EXPECT_STREQ(platform::SystemSeparators(), "/");
  platform::SelectUserLocale();
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(platform::IsSeparator(static_cast<unsigned char>(byte)), byte == '/') << byte;
    EXPECT_FALSE(platform::IsLeadByte(static_cast<unsigned char>(byte))) << byte;
  }
  EXPECT_EQ(DirectoryPrefix("Intro: part 1.MBM"), "");
  EXPECT_EQ(StripExtension("s/back\\slash.MBM"), "s/back\\slash");
}

// An output that goes uncommitted closes its descriptor, as does a commit.
TEST(PosixOutputTest, EveryOutputClosesItsDescriptor) {
  TempFolder dir;
  for (bool commit : {false, true}) {
    int fd = -1;
    {
      platform::PendingOutput out;
      ASSERT_TRUE(platform::BeginOutput(dir / "OUT.KSS", &out));
      fd = out.handle;
      ASSERT_NE(fcntl(fd, F_GETFD), -1);
      if (commit) {
        EXPECT_TRUE(platform::CommitOutput(&out));
      }
    }
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << commit;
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

TEST(PosixFilesTest, LetterCaseFoldsOnlyNamesThatAreAsciiThroughout) {
  TempFolder dir;
  // Shift-JIS: "gi" is 83 4D, "no" 83 6D, "ta" 83 5E, the long mark 81 5B.
  const std::string gitaa = "\x83\x4D\x83\x5E\x81\x5B";
  const std::string notaa = "\x83\x6D\x83\x5E\x81\x5B";
  WriteAll(dir / (notaa + ".MBK"), "no-taa");
  WriteAll(dir / "rock.mbk", "rock");
  WriteAll(dir / (gitaa + ".mbk"), "gi-taa lower");
  struct Case {
    std::string name;
    bool any_case;
    std::string opened;
  };
  const Case cases[] = {
      {"ROCK.MBK", true, "rock"},
      {"ROCK.MBK", false, "-"},
      {"rock.mbk", false, "rock"},
      {notaa + ".MBK", true, "no-taa"},
      // 0x4D and 0x6D are second bytes of two characters here, not M and m.
      {gitaa + ".MBK", true, "-"},
      {notaa + ".mbk", true, "-"},
      {gitaa + ".mbk", true, "gi-taa lower"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Opened(dir / c.name, c.any_case), c.opened) << c.name;
  }
}

TEST(PosixFilesTest, SpecialFilesAreRefusedWithoutWaiting) {
  TempFolder dir;
  // Pipes without a writer: opening one for reading would wait forever.
  ASSERT_EQ(mkfifo((dir / "PIPE.MBM").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "rock.mbk").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "Tune.mbk").c_str(), 0600), 0);
  WriteAll(dir / "tune.mbk", "tune");
  ASSERT_EQ(mkdir((dir / "FOLDER.MBM").c_str(), 0700), 0);
  struct Case {
    std::string path;
    bool any_case;
    std::string opened;
  };
  const Case cases[] = {
      {dir / "PIPE.MBM", false, "-"},
      {dir / "PIPE.MBM", true, "-"},
      {dir / "rock.mbk", true, "-"},
      // Found by the letter-case lookup: the pipe is refused as well.
      {dir / "ROCK.MBK", true, "-"},
      // Of two spellings, a pipe first in byte order, the file is taken.
      {dir / "TUNE.MBK", true, "tune"},
      {dir / "FOLDER.MBM", false, "-"},
      {"/dev/null", false, "-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Opened(c.path, c.any_case), c.opened) << c.path;
  }
}

}  // namespace
