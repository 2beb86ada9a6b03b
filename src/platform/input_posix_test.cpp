// SPDX-License-Identifier: MIT
// Inputs on POSIX systems: only regular files, never a wait, the
// letter-case lookup from an index read once per folder, and files that
// change while they are read.
#include "platform/input.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "test_files.h"

namespace {

// The first bytes of the file that OpenInput opens, or "-" for none.
std::string Opened(const std::string& path, platform::LetterCase letter_case,
                   platform::FolderIndex* index) {
  platform::InputFile file;
  if (!platform::OpenInput(path, letter_case, index, &file)) return "-";
  char buffer[64];
  return std::string(buffer, platform::ReadInput(&file, buffer, sizeof buffer));
}

std::string OpenedAnyCase(const std::string& path, platform::FolderIndex* index) {
  return Opened(path, platform::LetterCase::kAny, index);
}

// An index told to keep a driver's name and the kits' extension.
platform::FolderIndex KitIndex() { return {{"MBDRV.BIN"}, {".MBK"}, {}, 0}; }

TEST(PosixInputTest, LetterCaseFoldsOnlyNamesThatAreAsciiThroughout) {
  TempFolder dir;
  // Shift-JIS: "gi" is 83 4D, "no" 83 6D, "ta" 83 5E, the long mark 81 5B.
  const std::string gitaa = "\x83\x4D\x83\x5E\x81\x5B";
  const std::string notaa = "\x83\x6D\x83\x5E\x81\x5B";
  WriteAll(dir / (notaa + ".MBK"), "no-taa");
  WriteAll(dir / "rock.mbk", "rock");
  WriteAll(dir / "jazz-az.mbk", "jazz");
  WriteAll(dir / (gitaa + ".mbk"), "gi-taa lower");
  WriteAll(dir / "mbdrv.bin", "driver");
  WriteAll(dir / "tune.mbm", "song");
  WriteAll(dir / ".mbk", "blank kit name");
  struct Case {
    std::string name;
    platform::LetterCase letter_case;
    std::string opened;
  };
  const platform::LetterCase any = platform::LetterCase::kAny;
  const platform::LetterCase exact = platform::LetterCase::kExact;
  const Case cases[] = {
      {"ROCK.MBK", any, "rock"},
      {"ROCK.MBK", exact, "-"},
      {"rock.mbk", exact, "rock"},
      {"JAZZ-AZ.MBK", any, "jazz"},
      {"MBDRV.BIN", any, "driver"},
      // A kit name field that starts with a blank names ".MBK" alone.
      {".MBK", any, "blank kit name"},
      // Only the names that the index keeps are looked up in any case.
      {"TUNE.MBM", any, "-"},
      {"MBDRV.BI", any, "-"},
      {"XMBDRV.BIN", any, "-"},
      {notaa + ".MBK", any, "no-taa"},
      // 0x4D and 0x6D are second bytes of two characters here, not M and m.
      {gitaa + ".MBK", any, "-"},
      {notaa + ".mbk", any, "-"},
      {gitaa + ".mbk", any, "gi-taa lower"},
  };
  platform::FolderIndex index = KitIndex();
  for (const Case& c : cases) {
    EXPECT_EQ(Opened(dir / c.name, c.letter_case, &index), c.opened) << c.name;
  }
  // The index keeps only the names that it was told to keep.
  ASSERT_EQ(index.folders.size(), 1u);
  const auto& names = index.folders.begin()->second;
  EXPECT_EQ(names.count("ROCK.MBK"), 1u);
  EXPECT_EQ(names.count("MBDRV.BIN"), 1u);
  EXPECT_EQ(names.count("TUNE.MBM"), 0u);
  EXPECT_EQ(names.count(".MBK"), 1u);
  EXPECT_EQ(names.size(), 4u);

  // Told other names, it keeps those and no kit.
  platform::FolderIndex songs{{"TUNE.MBM"}, {".MBD"}, {}, 0};
  WriteAll(dir / "old.mbd", "old");
  EXPECT_EQ(OpenedAnyCase(dir / "TUNE.MBM", &songs), "song");
  EXPECT_EQ(OpenedAnyCase(dir / "OLD.MBD", &songs), "old");
  EXPECT_EQ(OpenedAnyCase(dir / "ROCK.MBK", &songs), "-");
  EXPECT_EQ(OpenedAnyCase(dir / "MBDRV.BIN", &songs), "-");
  // Told nothing, it keeps nothing.
  platform::FolderIndex empty;
  EXPECT_EQ(OpenedAnyCase(dir / "ROCK.MBK", &empty), "-");
  EXPECT_EQ(empty.reads, 1u);
}

// The file tells the path it was opened by: the one asked for when that
// opens, else the spelling found in its place (what the web page shows as
// the kit and driver used).
TEST(PosixInputTest, FileTellsThePathItWasOpenedBy) {
  TempFolder dir;
  WriteAll(dir / "Default.Mbk", "default");
  WriteAll(dir / "ROCK.MBK", "rock");
  WriteAll(dir / "rock.mbk", "lower rock");
  const std::pair<std::string, std::string> cases[] = {
      {"DEFAULT.MBK", "Default.Mbk"},
      {"ROCK.MBK", "ROCK.MBK"},
      {"rock.mbk", "rock.mbk"},
      {"Rock.MBK", "ROCK.MBK"},
  };
  platform::FolderIndex index = KitIndex();
  for (const auto& [asked, opened] : cases) {
    platform::InputFile file;
    ASSERT_TRUE(platform::OpenInput(dir / asked, platform::LetterCase::kAny, &index, &file))
        << asked;
    EXPECT_EQ(file.path, dir / opened) << asked;
  }
}

// A folder is read once per run, at its first lookup: a name that differs
// only in letter case and appears later is found by the next run (a fresh
// index); one of the exact name is always found, and a spelling gone since
// the read gives way to the next one.
TEST(PosixInputTest, IndexIsReadOncePerFolder) {
  TempFolder dir;
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  platform::FolderIndex run = KitIndex();
  EXPECT_EQ(OpenedAnyCase(dir / "ROCK.MBK", &run), "-");
  for (int i = 0; i < 50; ++i) EXPECT_EQ(OpenedAnyCase(dir / "NONE.MBK", &run), "-");
  EXPECT_EQ(run.reads, 1u);
  WriteAll(dir / "rock.mbk", "rock");
  EXPECT_EQ(OpenedAnyCase(dir / "ROCK.MBK", &run), "-");
  WriteAll(dir / "ROCK.MBK", "exact");
  EXPECT_EQ(OpenedAnyCase(dir / "ROCK.MBK", &run), "exact");
  EXPECT_EQ(OpenedAnyCase(dir / "sub/ROCK.MBK", &run), "-");
  EXPECT_EQ(run.reads, 2u);

  platform::FolderIndex next_run = KitIndex();
  ASSERT_EQ(unlink((dir / "ROCK.MBK").c_str()), 0);
  WriteAll(dir / "Rock.mbk", "Rock");
  EXPECT_EQ(OpenedAnyCase(dir / "ROCK.MBK", &next_run), "Rock");
  ASSERT_EQ(unlink((dir / "Rock.mbk").c_str()), 0);
  EXPECT_EQ(OpenedAnyCase(dir / "ROCK.MBK", &next_run), "rock");
  EXPECT_EQ(next_run.reads, 1u);
}

// Several spellings are tried in byte order; folders, pipes and other
// entries that are no regular file are passed over.
TEST(PosixInputTest, SpellingsInByteOrderPassingOverSpecialFiles) {
  TempFolder dir;
  WriteAll(dir / "rock.mbk", "rock");
  WriteAll(dir / "Rock.mbk", "Rock");
  ASSERT_EQ(mkdir((dir / "ROCK.mbk").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((dir / "ROck.mbk").c_str(), 0600), 0);
  platform::FolderIndex index = KitIndex();
  EXPECT_EQ(OpenedAnyCase(dir / "ROCK.MBK", &index), "Rock");
  EXPECT_EQ(index.folders.begin()->second.at("ROCK.MBK"),
            (std::vector<std::string>{"ROCK.mbk", "ROck.mbk", "Rock.mbk", "rock.mbk"}));
}

TEST(PosixInputTest, SpecialFilesAreRefusedWithoutWaiting) {
  TempFolder dir;
  // Pipes without a writer: opening one for reading would wait forever.
  ASSERT_EQ(mkfifo((dir / "PIPE.MBM").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "rock.mbk").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "Tune.mbk").c_str(), 0600), 0);
  WriteAll(dir / "tune.mbk", "tune");
  ASSERT_EQ(mkdir((dir / "FOLDER.MBM").c_str(), 0700), 0);
  struct Case {
    std::string path;
    platform::LetterCase letter_case;
    std::string opened;
  };
  const Case cases[] = {
      {dir / "PIPE.MBM", platform::LetterCase::kExact, "-"},
      {dir / "PIPE.MBM", platform::LetterCase::kAny, "-"},
      {dir / "rock.mbk", platform::LetterCase::kAny, "-"},
      // Found by the letter-case lookup: the pipe is refused as well.
      {dir / "ROCK.MBK", platform::LetterCase::kAny, "-"},
      // Of two spellings, a pipe first in byte order, the file is taken.
      {dir / "TUNE.MBK", platform::LetterCase::kAny, "tune"},
      {dir / "FOLDER.MBM", platform::LetterCase::kExact, "-"},
      {"/dev/null", platform::LetterCase::kExact, "-"},
  };
  platform::FolderIndex index = KitIndex();
  for (const Case& c : cases) {
    EXPECT_EQ(Opened(c.path, c.letter_case, &index), c.opened) << c.path;
  }
}

// A descriptor that would make a read wait (here a pipe whose writer
// comes late) is made a blocking one, and the read gets every byte.
TEST(PosixInputTest, ReadThatWouldWaitWaits) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(write(ends[1], "late", 4), 4);
    close(ends[1]);
  });
  platform::InputFile file;
  file.handle = ends[0];
  char buffer[8];
  EXPECT_EQ(std::string(buffer, platform::ReadInput(&file, buffer, sizeof buffer)), "late");
  writer.join();
}

// A file is unchanged while its size, modification time and change time
// stay those of its open; a file whose bytes or size change is not.
TEST(PosixInputTest, ChangesWhileReadAreSeen) {
  TempFolder dir;
  const std::string path = dir / "SONG.MBM";
  struct Case {
    const char* what;
    void (*change)(const std::string& path);
    bool unchanged;
  };
  const Case cases[] = {
      {"nothing", [](const std::string&) {}, true},
      {"grown", [](const std::string& p) { std::ofstream(p, std::ios::app) << "more"; }, false},
      {"cut", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 3), 0); }, false},
      {"rewritten, same size",
       [](const std::string& p) {
         struct stat before;
         ASSERT_EQ(stat(p.c_str(), &before), 0);
         std::fstream(p, std::ios::in | std::ios::out | std::ios::binary) << "X";
         // Put the modification time back: the change time still moves.
         struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
       },
       false},
  };
  for (const Case& c : cases) {
    WriteAll(path, "0123456789");
    platform::InputFile file;
    ASSERT_TRUE(platform::OpenInput(path, platform::LetterCase::kExact, nullptr, &file));
    EXPECT_EQ(file.stamp.size, 10u);
    // The change time has a tick of its own: wait it out before changing.
    usleep(20000);
    c.change(path);
    EXPECT_EQ(platform::InputUnchanged(file), c.unchanged) << c.what;
  }
}

}  // namespace
