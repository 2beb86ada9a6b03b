// SPDX-License-Identifier: MIT
#include "portable/path_rules.h"

#include <gtest/gtest.h>

#include "test_files.h"

namespace {

// The readings of a path: Windows ('\\', '/' and ':' separate, with or
// without a double-byte code page) and POSIX (only '/', no lead bytes).
const platform::PathRules kWin = platform::WindowsPathRules({});
const platform::PathRules kDbcs = platform::WindowsPathRules(ShiftJisLeadBytes());
const platform::PathRules kPosix = platform::PosixPathRules();

struct PathCase {
  const platform::PathRules& rules;
  std::string path;
  std::string directory;
  std::string stripped;
};

TEST(PathRulesTest, DirectoryPrefixAndStripExtension) {
  const std::string sjis_yen = "\x95\x5C";
  const platform::PathRules& win = kWin;
  const platform::PathRules& dbcs = kDbcs;
  const platform::PathRules& posix = kPosix;
  const PathCase cases[] = {
      {win, "D:\\MUSIC\\TUNE.MBM", "D:\\MUSIC\\", "D:\\MUSIC\\TUNE"},
      {win, "TUNE.MBM", "", "TUNE"},
      {win, "D:TUNE.MBM", "D:", "D:TUNE"},
      {win, "songs/tune.mbm", "songs/", "songs/tune"},
      {win, "D:\\", "D:\\", "D:\\"},
      {win, "TUNE.OLD.MBM", "", "TUNE.OLD"},
      {win, "D:\\MY.DIR\\TUNE", "D:\\MY.DIR\\", "D:\\MY.DIR\\TUNE"},
      {win, "..\\TUNE", "..\\", "..\\TUNE"},
      {win, "TUNE.", "", "TUNE"},
      {win, ".MBM", "", ""},
      {win, "a/b\\c:d.e/f", "a/b\\c:d.e/", "a/b\\c:d.e/f"},
      {win, "", "", ""},
      {win, "Intro: part 1.MBM", "Intro:", "Intro: part 1"},
      // A single-byte code page: 0x5C is a separator after 0x95 too.
      {win, sjis_yen + ".MBM", sjis_yen, sjis_yen},
      // In a double-byte code page 0x95 0x5C is one character.
      {dbcs, sjis_yen + ".MBM", "", sjis_yen},
      {dbcs, "D:\\" + sjis_yen + "\\" + sjis_yen + ".MBM", "D:\\" + sjis_yen + "\\",
       "D:\\" + sjis_yen + "\\" + sjis_yen},
      // 0x95 0x2E: the dot is the second byte, not an extension mark.
      {dbcs, "A.B\x95.", "", "A"},
      {win, "A.B\x95.", "", "A.B\x95"},
      // A lead byte as the last byte stands alone.
      {dbcs, "dir/\x95", "dir/", "dir/\x95"},
      {dbcs, "x.\x95", "", "x"},
      // POSIX: '/' is the only separator, and every byte stands alone.
      {posix, "songs/tune.mbm", "songs/", "songs/tune"},
      {posix, "/", "/", "/"},
      {posix, "my.dir/TUNE", "my.dir/", "my.dir/TUNE"},
      {posix, "Intro: part 1.MBM", "", "Intro: part 1"},
      {posix, "back\\slash.MBM", "", "back\\slash"},
      {posix, "D:\\MUSIC\\TUNE.MBM", "", "D:\\MUSIC\\TUNE"},
      {posix, "A.B:TUNE", "", "A"},
      {posix, "a/b\\c:d.e/f", "a/b\\c:d.e/", "a/b\\c:d.e/f"},
      {posix, "s/" + sjis_yen + ".MBM", "s/", "s/" + sjis_yen},
      {posix, "A.B\x95.", "", "A.B\x95"},
      // EUC-JP: "v1.0" and the three-byte character 8F B0 A1 as a folder.
      // Read in steps of two bytes, A1 2F would swallow the '/'.
      {posix, "v1.0\x8F\xB0\xA1/SONG", "v1.0\x8F\xB0\xA1/", "v1.0\x8F\xB0\xA1/SONG"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(platform::DirectoryPrefix(c.rules, c.path), c.directory) << c.path;
    EXPECT_EQ(platform::StripExtension(c.rules, c.path), c.stripped) << c.path;
  }
}

TEST(PathRulesTest, LongPathsAreNeverCut) {
  std::string folder(700, 'd');
  folder += "/";
  std::string path = folder + std::string(600, 'n') + ".MBM";
  EXPECT_EQ(platform::DirectoryPrefix(kPosix, path), folder);
  EXPECT_EQ(platform::StripExtension(kPosix, path), folder + std::string(600, 'n'));
}

TEST(PathRulesTest, AsciiLetterCase) {
  // Only a-z and A-Z change, wherever they stand (the second byte of a
  // double-byte character too: only ASCII names are compared so); bytes
  // above 0x7F stay as they are.
  const std::string name = "Tune-1_\x95\x61\xE9.mBk";
  EXPECT_EQ(platform::AsciiUpperCase(name), "TUNE-1_\x95\x41\xE9.MBK");
  EXPECT_EQ(platform::SwapAsciiCase(name), "tUNE-1_\x95\x41\xE9.MbK");
  EXPECT_TRUE(platform::EqualButAsciiCase("tune.kss", "TUNE.KSS"));
  EXPECT_TRUE(platform::EqualButAsciiCase("", ""));
  EXPECT_FALSE(platform::EqualButAsciiCase("TUNE.KSS", "TUNE.KSS "));
  EXPECT_FALSE(platform::EqualButAsciiCase("\xE9.KSS", "\xC9.KSS"));
  EXPECT_FALSE(platform::EqualButAsciiCase("[.KSS", "{.KSS"));
}

}  // namespace
