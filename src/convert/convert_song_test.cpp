// SPDX-License-Identifier: MIT
#include "convert/convert_song.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "driver/driver_image.h"
#include "fixtures.h"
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

TEST(ConvertSongTest, NamesOfSong) {
  Bytes song;
  SongNames n = NamesOfSong(kPosix, "songs/TUNE.MBM", FieldOf("ROCK    ", &song));
  EXPECT_EQ(n.folder, "songs/");
  EXPECT_EQ(n.kits[0], "songs/ROCK.MBK");
  EXPECT_EQ(n.kits[1], "songs/TUNE.MBK");
  EXPECT_EQ(n.kits[2], "songs/DEFAULT.MBK");
  EXPECT_TRUE(n.firstKitAllowed);
  EXPECT_EQ(n.output, "songs/TUNE.KSS");
  EXPECT_FALSE(n.outputIsSong);

  n = NamesOfSong(kPosix, "my.dir/TUNE", FieldOf(" ROCK   ", &song));
  EXPECT_EQ(n.kits[0], "my.dir/.MBK");
  EXPECT_EQ(n.kits[1], "my.dir/TUNE.MBK");
  EXPECT_EQ(n.output, "my.dir/TUNE.KSS");

  n = NamesOfSong(kPosix, "TUNE.MBM", FieldOf("DRUMKIT12", &song));
  EXPECT_EQ(n.folder, "");
  EXPECT_EQ(n.kits[0], "DRUMKIT1.MBK");
  EXPECT_EQ(n.output, "TUNE.KSS");

  // A song whose extension is KSS in any letter case is its own output.
  for (const char* path : {"TUNE.KSS", "d/tune.kss", "Tune.Kss"}) {
    EXPECT_TRUE(NamesOfSong(kPosix, path, FieldOf("ROCK    ", &song)).outputIsSong) << path;
  }
  for (const char* path : {"TUNE.KS", "TUNE.KSS.MBM", "KSS/TUNE"}) {
    EXPECT_FALSE(NamesOfSong(kPosix, path, FieldOf("ROCK    ", &song)).outputIsSong) << path;
  }
}

TEST(ConvertSongTest, AppendKitName) {
  struct Case {
    std::string buf;
    std::string field;  // at least eight bytes are read from it
    std::string result;
  };
  const Case cases[] = {
      {"D:\\MUSIC\\", "ROCK    ", "D:\\MUSIC\\ROCK"},
      {"", "DRUMKIT1", "DRUMKIT1"},
      {"", "DRUMKIT12", "DRUMKIT1"},
      {"D:\\MUSIC\\", " ROCK   ", "D:\\MUSIC\\"},
      {"", std::string("AB\0CDEFG", 8), "AB"},
      {"x/", "        ", "x/"},
      // Lead bytes get no special treatment: the eighth byte ends the name.
      {"", "ABCDEFG\x95\x5C", "ABCDEFG\x95"},
  };
  for (const Case& c : cases) {
    std::string buf = c.buf;
    AppendKitName(&buf, reinterpret_cast<const unsigned char*>(c.field.data()));
    EXPECT_EQ(buf, c.result) << c.field;
  }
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
    lead[0x95] = c.double_byte;
    platform::PathRules rules =
        std::string(c.separators) == "/" ? kPosix : platform::WindowsPathRules(lead);
    SongNames names = NamesOfSong(rules, "d/TUNE.MBM", FieldOf(c.field, &song));
    EXPECT_EQ(names.firstKitAllowed, c.allowed) << c.separators << " " << c.field;
  }
  EXPECT_EQ(NamesOfSong(kPosix, "d/TUNE.MBM", FieldOf("C:ROCK  ", &song)).kits[0], "d/C:ROCK.MBK");
}

TEST(ConvertSongTest, SetSongBytesReplacesEverythingOfTheLastSong) {
  static DriverImage driver;
  static KssTemplate kss;
  InitKssTemplate(&kss);
  ASSERT_TRUE(LoadDriverBytes(MakeDriver(DriverSpec()).data(), 1024, &driver));
  SongSpec first_spec;
  first_spec.title = std::string(40, 'L');
  Bytes first = MakeSong(first_spec);
  SetSongBytes(true, SongOptions{3, Timing::kPal}, first.data(), &driver, &kss);
  EXPECT_EQ(ImageBytes(driver)[kEntryKitLoadSlot], kZ80Jump);
  EXPECT_EQ(kss.bytes[kHeaderDeviceFlags], 0x5D);

  SongSpec second_spec;
  second_spec.title = "S";
  Bytes second = MakeSong(second_spec);
  SetSongBytes(false, SongOptions{1, Timing::kNtsc}, second.data(), &driver, &kss);
  EXPECT_EQ(ImageBytes(driver)[kEntryKitLoadSlot], kZ80Return);
  EXPECT_EQ(kss.bytes[kHeaderFirstBank], 6);
  EXPECT_EQ(kss.bytes[kHeaderBankCount], 1);
  EXPECT_EQ(kss.bytes[kHeaderInitialDataLength] + 256 * kss.bytes[kHeaderInitialDataLength + 1],
            512 + 1024 - 7);
  EXPECT_EQ(kss.bytes[kHeaderDeviceFlags], 0x05);
  EXPECT_EQ(kss.bytes[32 + kBootDeviceDigit], '1');
  EXPECT_EQ(kss.bytes[32 + kBootTitle], 'S');
  for (int i = 1; i < 48; ++i) EXPECT_EQ(kss.bytes[32 + kBootTitle + i], 0) << i;
}

class ConvertFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run_.rules = platform::PosixPathRules();
    InitKssTemplate(&kss_);
    driver_file_ = MakeDriver(DriverSpec());
    ASSERT_TRUE(LoadDriverBytes(driver_file_.data(), driver_file_.size(), &driver_));
  }
  // The reports of one conversion, one line each in the program's wording.
  std::string Convert(const std::string& song, std::int32_t device = 0,
                      Timing timing = Timing::kNtsc) {
    std::string said;
    run_.report = [&said](const SongReport& report) {
      said += report.problem == SongProblem::kFormatError ? "format" : "load";
      said += " error(" + report.path + ").\n";
    };
    ConvertSong(song, SongOptions{device, timing}, &driver_, &kss_, &run_);
    return said;
  }
  std::size_t Entries() const {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path)) {
      (void)entry;
      ++count;
    }
    return count;
  }
  TempFolder dir_;
  ConvertRun run_;
  Bytes driver_file_;
  static DriverImage driver_;
  static KssTemplate kss_;
};
DriverImage ConvertFilesTest::driver_;
KssTemplate ConvertFilesTest::kss_;

// The identity of the file that `path` names; unknown for none.
platform::FileIdentity IdentityOf(const std::string& path) {
  platform::InputFile file;
  if (!platform::OpenInput(path, platform::LetterCase::kExact, nullptr, &file)) return {};
  return file.identity;
}

TEST_F(ConvertFilesTest, WritesTheFourBlocksInOrder) {
  Bytes song = MakeSong(SongSpec());
  Bytes kit = MakeKit(40000, 5);
  ASSERT_TRUE(WriteBytes(dir_ / "TUNE.MBM", song));
  ASSERT_TRUE(WriteBytes(dir_ / "ROCK.MBK", kit));
  EXPECT_EQ(Convert(dir_ / "TUNE.MBM", 1, Timing::kPal), "");
  Bytes out = ReadBytes(dir_ / "TUNE.KSS");
  std::size_t d = driver_file_.size() - 7;
  ASSERT_EQ(out.size(), 33368 + d + song.size());
  // The header and the boot image as the layout gives them, not as the
  // program's own template holds them.
  const Bytes expected = ExpectedKss(driver_file_, song, kit, 1, true);
  ASSERT_EQ(expected.size(), out.size());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 544), Bytes(expected.begin(), expected.begin() + 544));
  EXPECT_EQ(out, expected);
  EXPECT_EQ(out[15], 0x45);
  EXPECT_EQ(out[12], 4);
  EXPECT_EQ(out[544 + 8], 0xC3);
  EXPECT_EQ(0, std::memcmp(out.data() + 544 + 16, driver_file_.data() + 7 + 16, d - 16));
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
  run_.report = [&](const SongReport&) { seen.push_back(Entries()); };
  ConvertSong(dir_ / "TUNE.MBM", SongOptions{0, Timing::kNtsc}, &driver_, &kss_, &run_);
  EXPECT_EQ(seen, std::vector<std::size_t>{1});  // the song alone
  EXPECT_EQ(Entries(), 2U);                      // and then its output
}

// The kit candidates in their order: the first that is a file of at least
// 32824 bytes, in any letter case, goes into the output; only the one that
// the song names is reported missing, and at most once.
TEST_F(ConvertFilesTest, KitsAreTakenInTheirOrderAndOnlyTheNamedOneIsReported) {
  const std::vector<KitSearchCase> cases = KitSearchCases();
  ASSERT_FALSE(cases.empty());
  for (const KitSearchCase& c : cases) {
    TempFolder top;
    ASSERT_TRUE(std::filesystem::create_directory(top / "s"));
    const std::string folder = top / "s/";
    std::map<std::string, Bytes> kits;
    unsigned seed = 1;
    for (const KitSearchCase::File& file : c.files) {
      if (file.folder) {
        ASSERT_TRUE(std::filesystem::create_directory(folder + file.name)) << c.what;
        continue;
      }
      kits[file.name] = MakeKit(file.size, ++seed);
      ASSERT_TRUE(WriteBytes(folder + file.name, kits[file.name])) << c.what;
    }
    SongSpec spec;
    spec.kitNameField = c.field;
    const Bytes song = MakeSong(spec);
    ASSERT_TRUE(WriteBytes(folder + "TUNE.MBM", song));
    std::string said = c.messages;
    for (std::size_t at = said.find('@'); at != std::string::npos; at = said.find('@')) {
      said.replace(at, 1, folder);
    }
    EXPECT_EQ(Convert(folder + "TUNE.MBM"), said) << c.what;

    const Bytes kit = c.used.empty() ? Bytes() : kits.at(c.used);
    ASSERT_TRUE(c.used.empty() || !kit.empty()) << c.what;
    EXPECT_EQ(ReadBytes(folder + "TUNE.KSS"), ExpectedKss(driver_file_, song, kit, 0, false))
        << c.what;
  }
}

// A run keeps, for each output it wrote, the song it holds: another song
// whose output has that name is refused and the output stays; the same
// song again, by any path, replaces it, and the record follows the new
// file. A file that the run did not write is replaced, and another run
// knows nothing of this one's outputs.
TEST_F(ConvertFilesTest, RecordsWhichSongEachOutputHolds) {
  SongSpec spec;
  spec.kitNameField = "NONE";
  const Bytes a = MakeSong(spec);
  spec.seed = 2;
  const Bytes other = MakeSong(spec);
  spec.seed = 3;
  const Bytes b = MakeSong(spec);
  ASSERT_TRUE(WriteBytes(dir_ / "A.MBM", a));
  ASSERT_TRUE(WriteBytes(dir_ / "A.OLD", other));
  ASSERT_TRUE(WriteBytes(dir_ / "B.MBM", b));
  ASSERT_TRUE(WriteBytes(dir_ / "B.KSS", Bytes(3, 'x')));  // the user's, not the run's
  const std::string no_kit = "load error(" + dir_.path + "NONE.MBK).\n";
  const std::string output_refused = "load error(" + dir_.path + "A.KSS).\n";
  // Whether the output ends in the song's bytes.
  auto holds = [](const std::string& output, const Bytes& song) {
    const Bytes out = ReadBytes(output);
    return out.size() > song.size() &&
           std::memcmp(out.data() + out.size() - song.size(), song.data(), song.size()) == 0;
  };
  // The record holds exactly these outputs, each with its song.
  auto record_is = [](const OutputRecord& record,
                      const std::vector<std::pair<std::string, std::string>>& pairs) {
    if (RecordedOutputs(record) != pairs.size()) return false;
    for (const auto& pair : pairs) {
      platform::FileIdentity song;
      if (!FindSong(record, IdentityOf(pair.first), &song) || song != IdentityOf(pair.second)) {
        return false;
      }
    }
    return true;
  };

  EXPECT_EQ(Convert(dir_ / "A.MBM", 0), no_kit);
  EXPECT_TRUE(holds(dir_ / "A.KSS", a));
  EXPECT_TRUE(record_is(run_.songOfOutput, {{dir_ / "A.KSS", dir_ / "A.MBM"}}));

  const Bytes first = ReadBytes(dir_ / "A.KSS");
  EXPECT_EQ(Convert(dir_ / "A.OLD"), no_kit + output_refused);
  EXPECT_EQ(ReadBytes(dir_ / "A.KSS"), first);

  // The same song by another path, with another device: a new output.
  EXPECT_EQ(Convert(dir_.path + "./A.MBM", 1), "load error(" + dir_.path + "./NONE.MBK).\n");
  EXPECT_NE(ReadBytes(dir_ / "A.KSS"), first);
  EXPECT_TRUE(holds(dir_ / "A.KSS", a));
  EXPECT_TRUE(record_is(run_.songOfOutput, {{dir_ / "A.KSS", dir_ / "A.MBM"}}));
  EXPECT_EQ(Convert(dir_ / "A.OLD"), no_kit + output_refused);

  EXPECT_EQ(Convert(dir_ / "B.MBM"), no_kit);
  EXPECT_TRUE(holds(dir_ / "B.KSS", b));
  EXPECT_TRUE(record_is(run_.songOfOutput,
                        {{dir_ / "A.KSS", dir_ / "A.MBM"}, {dir_ / "B.KSS", dir_ / "B.MBM"}}));

  ConvertRun next;
  next.rules = platform::PosixPathRules();
  std::string said;
  next.report = [&said](const SongReport& report) { said += report.path + "\n"; };
  ConvertSong(dir_ / "A.OLD", SongOptions{0, Timing::kNtsc}, &driver_, &kss_, &next);
  EXPECT_EQ(said, dir_.path + "NONE.MBK\n");
  EXPECT_TRUE(holds(dir_ / "A.KSS", other));
  EXPECT_TRUE(record_is(next.songOfOutput, {{dir_ / "A.KSS", dir_ / "A.OLD"}}));
}

}  // namespace
