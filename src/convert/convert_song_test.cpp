// SPDX-License-Identifier: MIT
#include "convert/convert_song.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "driver/driver_image.h"
#include "kss/kss_template.h"
#include "test_files.h"

namespace {

// Tests the conversion at two levels. The first tests check names and per-song bytes in memory;
// the fixture then converts real files in a temporary folder and compares the output and the
// reports. The expected offsets are written out as numbers: a 32-byte header and 512 bytes of boot
// image, then the driver image from its marker on, the 32824 kit bytes and the whole song.
const platform::PathRules kPosix = platform::PosixPathRules();

// Builds a 512-byte song that is zero but for the kit name field at 320. The pointer returned
// points into `song`, so it holds only until the next call with the same vector.
const unsigned char* FieldOf(const std::string& field_bytes, Bytes* song) {
  song->assign(512, 0);
  std::memcpy(song->data() + 320, field_bytes.data(), field_bytes.size());
  return song->data();
}

TEST(ConvertSongTest, KitCandidates) {
  Bytes song;
  KitCandidates c = BuildKitCandidates(kPosix, "songs/TUNE.MBM", FieldOf("ROCK    ", &song));
  EXPECT_EQ(c.names[0], "songs/ROCK.MBK");
  EXPECT_EQ(c.names[1], "songs/TUNE.MBK");
  EXPECT_EQ(c.names[2], "songs/DEFAULT.MBK");
  EXPECT_TRUE(c.firstAllowed);

  // A leading blank ends the kit name at once, leaving just the extension. The dot in "my.dir"
  // belongs to the folder and must not be taken for the start of an extension.
  c = BuildKitCandidates(kPosix, "my.dir/TUNE", FieldOf(" ROCK   ", &song));
  EXPECT_EQ(c.names[0], "my.dir/.MBK");
  EXPECT_EQ(c.names[1], "my.dir/TUNE.MBK");
  EXPECT_EQ(OutputName(kPosix, "my.dir/TUNE"), "my.dir/TUNE.KSS");
  EXPECT_EQ(OutputName(kPosix, "TUNE.MBM"), "TUNE.KSS");
  EXPECT_EQ(OutputName(kPosix, "TUNE.KSS"), "TUNE.KSS");

  // The field is eight bytes long, so the ninth character, '2', is not part of the name.
  c = BuildKitCandidates(kPosix, "TUNE.MBM", FieldOf("DRUMKIT12", &song));
  EXPECT_EQ(c.names[0], "DRUMKIT1.MBK");
}

TEST(ConvertSongTest, KitNameWithAFolderPartIsNotOpened) {
  // path rules|0x95 a lead byte|kit name field|first candidate opened
  struct Case {
    const char* separators;
    bool double_byte;
    const char* field;
    bool allowed;
  };
  const Case cases[] = {
      {"\\/:", false, "../ROCK ", false},
      {"\\/:", false, "..\\ROCK ", false},
      {"\\/:", false, "C:ROCK  ", false},
      {"\\/:", false, "/etc/x  ", false},
      {"\\/:", false, "ROCK    ", true},
      // 0x95 0x5C is one character in a double-byte code page: no separator.
      {"\\/:", true, "A\x95\x5C     ", true},
      {"\\/:", false, "A\x95\x5C     ", false},
      // POSIX: only a '/' in the field is a folder part.
      {"/", false, "../ROCK ", false},
      {"/", false, "/etc/x  ", false},
      {"/", false, "..\\ROCK ", true},
      {"/", false, "C:ROCK  ", true},
      {"/", false, "A\x95\x5C     ", true},
  };
  Bytes song;
  for (const Case& c : cases) {
    std::array<bool, 256> lead{};
    // Only the double-byte cases mark 0x95 as a lead byte; that decides whether the 0x5C after it
    // is half a character or a backslash.
    lead[0x95] = c.double_byte;
    platform::PathRules rules =
        std::string(c.separators) == "/" ? kPosix : platform::WindowsPathRules(lead);
    KitCandidates candidates = BuildKitCandidates(rules, "d/TUNE.MBM", FieldOf(c.field, &song));
    EXPECT_EQ(candidates.firstAllowed, c.allowed) << c.separators << " " << c.field;
  }
  // Under POSIX rules the colon is an ordinary character, so the name is kept whole inside the
  // song's folder.
  KitCandidates c = BuildKitCandidates(kPosix, "d/TUNE.MBM", FieldOf("C:ROCK  ", &song));
  EXPECT_EQ(c.names[0], "d/C:ROCK.MBK");
}

TEST(ConvertSongTest, SetSongBytesReplacesEverythingOfTheLastSong) {
  static DriverImage driver;
  static KssTemplate kss;
  InitKssTemplate(&kss);
  ASSERT_TRUE(LoadDriverBytes(MakeDriver(DriverSpec()).data(), 1024, &driver));
  SongSpec first_spec;
  // The long title leaves 40 bytes behind for the second song to clear.
  first_spec.title = std::string(40, 'L');
  Bytes first = MakeSong(first_spec);
  SetSongBytes(true, 3, Timing::kPal, first.data(), &driver, &kss);
  EXPECT_EQ(ImageBytes(driver)[kEntryKitLoadSlot], kZ80Jump);
  EXPECT_EQ(kss.bytes[kHeaderDeviceFlags], 0x5D);

  SongSpec second_spec;
  second_spec.title = "S";
  Bytes second = MakeSong(second_spec);
  // Every argument differs from the first call, so a byte that is only set in one of the cases
  // would show up as left over.
  SetSongBytes(false, 1, Timing::kNtsc, second.data(), &driver, &kss);
  EXPECT_EQ(ImageBytes(driver)[kEntryKitLoadSlot], kZ80Return);
  EXPECT_EQ(kss.bytes[kHeaderFirstBank], 6);
  EXPECT_EQ(kss.bytes[kHeaderBankCount], 1);
  // The boot image's 512 bytes plus the driver's 1024 less the 7 before its marker make 1529,
  // stored as 0xF9 then 0x05.
  EXPECT_EQ(kss.bytes[kHeaderInitialDataLength] + 256 * kss.bytes[kHeaderInitialDataLength + 1],
            512 + 1024 - 7);
  EXPECT_EQ(kss.bytes[kHeaderDeviceFlags], 0x05);
  EXPECT_EQ(kss.bytes[32 + kBootDeviceDigit], '1');
  EXPECT_EQ(kss.bytes[32 + kBootTitle], 'S');
  // Starts at 1 because the new title is the single letter at 0; the bytes after it still held 'L'
  // from the first song unless they were cleared.
  for (int i = 1; i < 48; ++i) EXPECT_EQ(kss.bytes[32 + kBootTitle + i], 0) << i;
}

class ConvertFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitKssTemplate(&kss_);
    driver_file_ = MakeDriver(DriverSpec());
    ASSERT_TRUE(LoadDriverBytes(driver_file_.data(), driver_file_.size(), &driver_));
  }
  // The reports of one conversion, one line each in the program's wording.
  std::string Convert(const std::string& song, std::int32_t device = 0,
                      Timing timing = Timing::kNtsc) {
    std::string said;
    // The sink refers to the local `said`, so it must not be called after this method returns. A
    // test that calls ConvertSong directly has to set its own sink first.
    run_.report = [&said](const SongReport& report) {
      said += report.problem == SongProblem::kFormatError ? "format" : "load";
      said += " error(" + report.path + ").\n";
    };
    ConvertSong(song, device, timing, &driver_, &kss_, &run_);
    return said;
  }
  // Counts everything in the folder, so a temporary file left behind or an unexpected output
  // changes the result.
  std::size_t Entries() const {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path)) {
      (void)entry;
      ++count;
    }
    return count;
  }
  TempFolder dir_;
  ConvertRun run_{platform::PosixPathRules(), {}, {}, {}, {}, {}};
  Bytes driver_file_;
  // Shared by all tests of the fixture, as one run shares them between songs; SetUp loads both
  // again so that no test depends on the one before.
  static DriverImage driver_;
  static KssTemplate kss_;
};
DriverImage ConvertFilesTest::driver_;
KssTemplate ConvertFilesTest::kss_;

TEST_F(ConvertFilesTest, WritesTheFourBlocksInOrder) {
  Bytes song = MakeSong(SongSpec());
  Bytes kit = MakeKit(40000, 5);
  ASSERT_TRUE(WriteBytes(dir_ / "TUNE.MBM", song));
  ASSERT_TRUE(WriteBytes(dir_ / "ROCK.MBK", kit));
  EXPECT_EQ(Convert(dir_ / "TUNE.MBM", 1, Timing::kPal), "");
  Bytes out = ReadBytes(dir_ / "TUNE.KSS");
  // The seven bytes before the marker are not part of the image.
  std::size_t d = driver_file_.size() - 7;
  // 33368 is the 544 bytes of template plus the 32824 of kit.
  ASSERT_EQ(out.size(), 33368 + d + song.size());
  EXPECT_EQ(0, std::memcmp(out.data(), kss_.bytes, 544));
  // Device 1 gives 0x05 under NTSC, as the test above expects; PAL adds 0x40.
  EXPECT_EQ(out[15], 0x45);
  EXPECT_EQ(out[12], 4);
  // With a kit found, the kit-load slot holds a jump, not a return.
  EXPECT_EQ(out[544 + 8], 0xC3);
  // The first 16 image bytes are the rewritten entry table and differ from the file, so the
  // comparison starts after them.
  EXPECT_EQ(0, std::memcmp(out.data() + 544 + 16, driver_file_.data() + 7 + 16, d - 16));
  // The kit file has 40000 bytes, but only the first 32824 are written.
  EXPECT_EQ(0, std::memcmp(out.data() + 544 + d, kit.data(), 32824));
  EXPECT_EQ(0, std::memcmp(out.data() + 33368 + d, song.data(), song.size()));
}

TEST_F(ConvertFilesTest, ReportsEachFailureOnce) {
  SongSpec refused;
  // The mark is checked before the kit is looked for, so the missing kit adds no second report.
  refused.first = 0xFF;
  SongSpec short_song;
  short_song.size = 511;
  ASSERT_TRUE(WriteBytes(dir_ / "FF.MBM", MakeSong(refused)));
  ASSERT_TRUE(WriteBytes(dir_ / "SHORT.MBM", MakeSong(short_song)));
  EXPECT_EQ(Convert(dir_ / "FF.MBM"), "format error(" + dir_.path + "FF.MBM).\n");
  EXPECT_EQ(Convert(dir_ / "SHORT.MBM"), "load error(" + dir_.path + "SHORT.MBM).\n");
  EXPECT_EQ(Convert(dir_ / "NONE.MBM"), "load error(" + dir_.path + "NONE.MBM).\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "FF.KSS"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "SHORT.KSS"));

  // The output name is a folder: warning first, then the output's message.
  ASSERT_TRUE(WriteBytes(dir_ / "DIR.MBM", MakeSong(SongSpec())));
  // No kit exists here either. Only the first candidate, the one the song names, is reported; the
  // two fallbacks fail silently.
  ASSERT_TRUE(std::filesystem::create_directory(dir_ / "DIR.KSS"));
  EXPECT_EQ(Convert(dir_ / "DIR.MBM"),
            "load error(" + dir_.path + "ROCK.MBK).\nload error(" + dir_.path + "DIR.KSS).\n");

  // The song would be its own output: its extension is KSS in any letter
  // case (where case folds, self.kss is SELF.KSS under another number).
  Bytes song = MakeSong(SongSpec());
  for (const char* stem : {"SELF", "self", "Self"}) {
    for (const char* extension : {".KSS", ".kss", ".Kss", ".ksS"}) {
      const std::string name = std::string(stem) + extension;
      ASSERT_TRUE(WriteBytes(dir_ / name, song));
      const std::size_t files = Entries();
      // The kit is looked for before the output name is refused, hence two reports. The output is
      // named with ".KSS" in capitals however the song spells it.
      EXPECT_EQ(Convert(dir_ / name), "load error(" + dir_.path + "ROCK.MBK).\nload error(" +
                                          dir_.path + stem + ".KSS).\n")
          << name;
      EXPECT_EQ(ReadBytes(dir_ / name), song) << name;
      EXPECT_EQ(Entries(), files) << name;
      // Where the file system folds case, the next spelling would otherwise meet this file.
      std::filesystem::remove(dir_ / name);
    }
  }
}

// Each report is made when it is known: the missing kit before anything is
// written (a signal during the write must not swallow it), the output's
// failure after the attempt.
TEST_F(ConvertFilesTest, ReportsTheKitBeforeTheOutputIsBegun) {
  ASSERT_TRUE(WriteBytes(dir_ / "TUNE.MBM", MakeSong(SongSpec())));
  std::vector<std::size_t> seen;
  // Records the number of folder entries at the moment of each report, not after the conversion.
  run_.report = [&](const SongReport&) { seen.push_back(Entries()); };
  ConvertSong(dir_ / "TUNE.MBM", 0, Timing::kNtsc, &driver_, &kss_, &run_);
  // One element means one report, and its value 1 means that not even a temporary output existed
  // yet.
  EXPECT_EQ(seen, std::vector<std::size_t>{1});  // the song alone
  EXPECT_EQ(Entries(), 2U);                      // and then its output
}

}  // namespace
