// SPDX-License-Identifier: MIT
// The letter-case lookup's index of each folder: read once for a run of
// many songs, and right after every change, by another program or by this
// run's own outputs, made between two songs.
#include "platform/folder_index_posix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "convert/convert_song.h"
#include "driver/driver_image.h"
#include "kss/kss_template.h"
#include "platform/platform.h"
#include "test_files.h"

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

std::int64_t FolderTime(const std::string& folder) {
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) return 0;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * kSecond + info.st_mtim.tv_nsec;
}

// Sets the folder's modification time back to `mtime`, as a change made
// within the same tick of the file system's clock would leave it.
void SetFolderTime(const std::string& folder, std::int64_t mtime) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(mtime / kSecond);
  times[1].tv_nsec = static_cast<long>(mtime % kSecond);
  ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
  ASSERT_EQ(FolderTime(folder), mtime);
}

// The first bytes of the file that the letter-case lookup opens, or "-".
std::string Opened(const std::string& path) {
  std::FILE* file = platform::OpenForReading(path, true);
  if (file == nullptr) return "-";
  char buffer[64];
  std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  return std::string(buffer, got);
}

void WriteText(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

// An output written as the conversion writes one.
void WriteOutput(const std::string& path) {
  platform::PendingOutput out;
  ASSERT_TRUE(platform::BeginOutput(path, &out));
  platform::WriteOutput(&out, "KSSX", 4);
  ASSERT_TRUE(platform::CommitOutput(&out));
}

class FolderIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitKssTemplate(&kss_);
    Bytes driver = MakeDriver(DriverSpec());
    ASSERT_TRUE(LoadDriverBytes(driver.data(), driver.size(), &driver_));
  }
  void TearDown() override { platform::SetFolderClockForTests(0); }

  // Writes song NAME.MBM naming the kit `kit`.
  void WriteSong(const std::string& name, const std::string& kit) {
    SongSpec spec;
    spec.kit_name_field = kit;
    ASSERT_TRUE(WriteBytes(dir_ / (name + ".MBM"), MakeSong(spec)));
  }
  void WriteKit(const std::string& name) {
    ASSERT_TRUE(WriteBytes(dir_ / name, MakeKit(32824, 3)));
  }
  // The reports of one conversion, one line each in the program's wording.
  std::string Convert(const std::string& name) {
    std::string said;
    ConvertSong(dir_ / (name + ".MBM"), 0, Timing::kNtsc, driver_, kss_,
                [&said](const SongReport& report) {
                  said += report.problem == SongProblem::kFormatError ? "format" : "load";
                  said += " error(" + report.path + ").\n";
                });
    return said;
  }
  std::string Missing(const std::string& kit) { return "load error(" + (dir_ / kit) + ").\n"; }

  TempFolder dir_;
  static DriverImage driver_;
  static KssTemplate kss_;
};
DriverImage FolderIndexTest::driver_;
KssTemplate FolderIndexTest::kss_;

// A run over many kit-less songs in one folder reads it a constant number
// of times, however many songs: not once per kit candidate, nor once per
// output written. The clock is set far ahead so that no time stamp is in
// doubt and the count does not depend on the machine's speed; a second
// run with the clock stopped where the folder's time stamps are recent
// (every lookup within one tick) reads it no more often either.
TEST_F(FolderIndexTest, ManySongsInOneFolderReadItOnce) {
  constexpr int kSongs = 300;
  for (int i = 0; i < kSongs; ++i) WriteSong("S" + std::to_string(i), "NOKIT");
  for (std::int64_t clock : {FolderTime(dir_.path) + 3600 * kSecond, FolderTime(dir_.path)}) {
    platform::SetFolderClockForTests(clock);
    std::uint64_t reads = platform::FolderReadCount();
    for (int i = 0; i < kSongs; ++i) {
      std::string name = "S" + std::to_string(i);
      ASSERT_EQ(Convert(name), Missing("NOKIT.MBK")) << name;
    }
    EXPECT_LE(platform::FolderReadCount() - reads, 2u);
    // The index holds the outputs that the run wrote.
    EXPECT_EQ(Opened(dir_ / "s0.kss").substr(0, 4), "KSSX");
  }
}

// Kits made, renamed and removed by another program between two songs of
// one run are seen by the next song, amid the outputs the run writes.
TEST_F(FolderIndexTest, KitChangedBetweenSongsIsSeenByTheNextSong) {
  platform::SetFolderClockForTests(FolderTime(dir_.path) + 3600 * kSecond);
  WriteSong("A", "ROCK");
  WriteSong("B", "ROCK");
  struct Step {
    const char* what;
    int (*change)(const std::string& dir);
    std::string reports;  // of each song after the change
  };
  const Step steps[] = {
      {"no kit yet", [](const std::string&) { return 0; }, "ROCK.MBK"},
      {"made", [](const std::string& d) { return rename((d + "made").c_str(), (d + "rock.mbk").c_str()); },
       ""},
      {"renamed to another spelling",
       [](const std::string& d) { return rename((d + "rock.mbk").c_str(), (d + "Rock.Mbk").c_str()); },
       ""},
      {"renamed away",
       [](const std::string& d) { return rename((d + "Rock.Mbk").c_str(), (d + "ROLL.mbk").c_str()); },
       "ROCK.MBK"},
      {"renamed back",
       [](const std::string& d) { return rename((d + "ROLL.mbk").c_str(), (d + "rOCK.MBK").c_str()); },
       ""},
      {"removed", [](const std::string& d) { return unlink((d + "rOCK.MBK").c_str()); }, "ROCK.MBK"},
  };
  WriteKit("made");
  for (const Step& step : steps) {
    ASSERT_EQ(step.change(dir_.path), 0) << step.what;
    std::string expected = step.reports.empty() ? "" : Missing(step.reports);
    EXPECT_EQ(Convert("A"), expected) << step.what;
    EXPECT_EQ(Convert("B"), expected) << step.what;
  }
}

// A change that leaves the folder's time stamp as it was (made within the
// tick of the stamp that the index holds) is seen once that tick has
// surely passed, even when this run's own outputs change the folder
// after it, and even when a song reads the index meanwhile.
TEST_F(FolderIndexTest, ChangeWithinTheSameTickIsSeenOnceTheTickHasPassed) {
  for (bool output_between : {false, true}) {
    TempFolder dir;
    WriteText(dir / "DEFAULT.MBK", "default");
    std::int64_t stamp = FolderTime(dir.path);
    platform::SetFolderClockForTests(stamp + kSecond / 1000);
    EXPECT_EQ(Opened(dir / "ROCK.MBK"), "-");
    WriteText(dir / "rock.mbk", "rock");
    SetFolderTime(dir.path, stamp);
    EXPECT_EQ(Opened(dir / "Default.Mbk"), "default");
    if (output_between) WriteOutput(dir / "TUNE.KSS");
    platform::SetFolderClockForTests(stamp + kSecond);
    EXPECT_EQ(Opened(dir / "ROCK.MBK"), "rock") << output_between;
    // Names removed within the tick: an index that still holds them only
    // costs a failed open of each, and the next spelling is taken.
    WriteText(dir / "Rock.mbk", "Rock");
    std::int64_t later = FolderTime(dir.path);
    platform::SetFolderClockForTests(later + kSecond / 1000);
    EXPECT_EQ(Opened(dir / "ROCK.MBK"), "Rock");
    ASSERT_EQ(unlink((dir / "Rock.mbk").c_str()), 0);
    SetFolderTime(dir.path, later);
    EXPECT_EQ(Opened(dir / "ROCK.MBK"), "rock");
    ASSERT_EQ(unlink((dir / "rock.mbk").c_str()), 0);
    SetFolderTime(dir.path, later);
    EXPECT_EQ(Opened(dir / "ROCK.MBK"), "-");
  }
}

// This run's outputs never hide another program's change: a kit made
// after the index was read and before an output is written, whether the
// output then changes the folder's time stamp or another change leaves
// it as it was.
TEST_F(FolderIndexTest, OwnOutputsNeverHideAKit) {
  for (bool same_tick : {false, true}) {
    TempFolder dir;
    std::int64_t stamp = FolderTime(dir.path);
    platform::SetFolderClockForTests(same_tick ? stamp + kSecond / 1000 : stamp + 3600 * kSecond);
    EXPECT_EQ(Opened(dir / "ROCK.MBK"), "-");
    WriteOutput(dir / "ONE.KSS");
    std::int64_t after_output = FolderTime(dir.path);
    WriteText(dir / "rock.mbk", "rock");
    if (same_tick) SetFolderTime(dir.path, after_output);
    WriteOutput(dir / "TWO.KSS");
    WriteOutput(dir / "ONE.KSS");  // replaces it
    if (same_tick) platform::SetFolderClockForTests(FolderTime(dir.path) + kSecond);
    EXPECT_EQ(Opened(dir / "ROCK.MBK"), "rock") << same_tick;
    EXPECT_EQ(Opened(dir / "one.kss"), "KSSX") << same_tick;
    EXPECT_EQ(Opened(dir / "two.KSS"), "KSSX") << same_tick;
    // An output through another path to the folder goes untold.
    WriteOutput(dir.path + "./THREE.KSS");
    EXPECT_EQ(Opened(dir / "three.kss"), "KSSX") << same_tick;
  }
}

// Several spellings keep the byte order as the folder changes, folders
// and other entries that are no regular file are passed over, and a
// folder replaced by another one under the same path is read anew.
TEST_F(FolderIndexTest, SpellingsFoldersAndReplacedFolders) {
  platform::SetFolderClockForTests(FolderTime(dir_.path) + 3600 * kSecond);
  WriteText(dir_ / "rock.mbk", "rock");
  ASSERT_EQ(mkdir((dir_ / "ROCK.mbk").c_str(), 0700), 0);
  EXPECT_EQ(Opened(dir_ / "ROCK.MBK"), "rock");
  WriteText(dir_ / "Rock.mbk", "Rock");
  EXPECT_EQ(Opened(dir_ / "ROCK.MBK"), "Rock");
  ASSERT_EQ(mkfifo((dir_ / "ROck.mbk").c_str(), 0600), 0);
  EXPECT_EQ(Opened(dir_ / "ROCK.MBK"), "Rock");
  WriteText(dir_ / "ROcK.mbk", "ROcK");
  EXPECT_EQ(Opened(dir_ / "ROCK.MBK"), "ROcK");
  ASSERT_EQ(unlink((dir_ / "ROcK.mbk").c_str()), 0);
  ASSERT_EQ(unlink((dir_ / "Rock.mbk").c_str()), 0);
  EXPECT_EQ(Opened(dir_ / "ROCK.MBK"), "rock");
  ASSERT_EQ(unlink((dir_ / "rock.mbk").c_str()), 0);
  EXPECT_EQ(Opened(dir_ / "ROCK.MBK"), "-");

  // Another folder under the same path, with the same time stamp.
  ASSERT_EQ(mkdir((dir_ / "d").c_str(), 0700), 0);
  WriteText(dir_ / "d/tune.mbk", "first");
  std::int64_t stamp = FolderTime(dir_ / "d");
  EXPECT_EQ(Opened(dir_ / "d/TUNE.MBK"), "first");
  ASSERT_EQ(rename((dir_ / "d").c_str(), (dir_ / "old").c_str()), 0);
  ASSERT_EQ(mkdir((dir_ / "d").c_str(), 0700), 0);
  WriteText(dir_ / "d/Tune.Mbk", "second");
  SetFolderTime(dir_ / "d", stamp);
  EXPECT_EQ(Opened(dir_ / "d/TUNE.MBK"), "second");
}

}  // namespace
