#include "front/file_names.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"

namespace {

// A lead-byte set like Shift-JIS's: 0x81-0x9F and 0xE0-0xFC.
std::vector<bool> ShiftJisLeadBytes() {
  std::vector<bool> lead(256, false);
  for (int b = 0x81; b <= 0x9F; ++b) lead[b] = true;
  for (int b = 0xE0; b <= 0xFC; ++b) lead[b] = true;
  return lead;
}

class FileNamesTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::SetLeadBytes(std::vector<bool>()); }
};

struct PathCase {
  bool double_byte;
  std::string path;
  std::string directory;
  std::string stripped;
};

TEST_F(FileNamesTest, DirectoryPrefixAndStripExtension) {
  const std::string sjis_yen = "\x95\x5C";
  const PathCase cases[] = {
      {false, "D:\\MUSIC\\TUNE.MBM", "D:\\MUSIC\\", "D:\\MUSIC\\TUNE"},
      {false, "TUNE.MBM", "", "TUNE"},
      {false, "D:TUNE.MBM", "D:", "D:TUNE"},
      {false, "songs/tune.mbm", "songs/", "songs/tune"},
      {false, "D:\\", "D:\\", "D:\\"},
      {false, "TUNE.OLD.MBM", "", "TUNE.OLD"},
      {false, "D:\\MY.DIR\\TUNE", "D:\\MY.DIR\\", "D:\\MY.DIR\\TUNE"},
      {false, "..\\TUNE", "..\\", "..\\TUNE"},
      {false, "TUNE.", "", "TUNE"},
      {false, ".MBM", "", ""},
      {false, "a/b\\c:d.e/f", "a/b\\c:d.e/", "a/b\\c:d.e/f"},
      {false, "", "", ""},
      // A single-byte code page: 0x5C is a separator after 0x95 too.
      {false, sjis_yen + ".MBM", sjis_yen, sjis_yen},
      // In a double-byte code page 0x95 0x5C is one character.
      {true, sjis_yen + ".MBM", "", sjis_yen},
      {true, "D:\\" + sjis_yen + "\\" + sjis_yen + ".MBM", "D:\\" + sjis_yen + "\\",
       "D:\\" + sjis_yen + "\\" + sjis_yen},
      // 0x95 0x2E: the dot is the second byte, not an extension mark.
      {true, "A.B\x95.", "", "A"},
      {false, "A.B\x95.", "", "A.B\x95"},
      // A lead byte as the last byte stands alone.
      {true, "dir/\x95", "dir/", "dir/\x95"},
      {true, "x.\x95", "", "x"},
  };
  for (const PathCase& c : cases) {
    platform::SetLeadBytes(c.double_byte ? ShiftJisLeadBytes() : std::vector<bool>());
    EXPECT_EQ(DirectoryPrefix(c.path), c.directory) << c.path;
    EXPECT_EQ(StripExtension(c.path), c.stripped) << c.path;
  }
}

TEST_F(FileNamesTest, AppendKitName) {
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
  platform::SetLeadBytes(ShiftJisLeadBytes());
  for (const Case& c : cases) {
    std::string buf = c.buf;
    AppendKitName(&buf, reinterpret_cast<const unsigned char*>(c.field.data()));
    EXPECT_EQ(buf, c.result) << c.field;
  }
}

TEST_F(FileNamesTest, LongPathsAreNeverCut) {
  std::string folder(700, 'd');
  folder += "/";
  std::string path = folder + std::string(600, 'n') + ".MBM";
  EXPECT_EQ(DirectoryPrefix(path), folder);
  EXPECT_EQ(StripExtension(path), folder + std::string(600, 'n'));
}

}  // namespace
