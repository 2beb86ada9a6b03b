// SPDX-License-Identifier: MIT
#include "driver/driver_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "fixtures.h"
#include "portable/byte_order.h"
#include "test_files.h"

namespace {

bool Load(const Bytes& bytes, DriverImage* driver) {
  TempFolder folder;
  platform::FolderIndex folders;
  EXPECT_TRUE(WriteBytes(folder / "MBDRV.BIN", bytes));
  return LoadDriver(folder / "MBDRV.BIN", &folders, driver);
}

TEST(FindMarkerTest, ScanEndsOneByteShortAndOffsetZeroHidesLaterMatches) {
  const unsigned char ab[] = {'A', 'B'};
  struct Case {
    std::string block;
    std::optional<std::int32_t> expected;
  };
  const Case cases[] = {
      {"xABy", 1},  {"xxAB", std::nullopt},  // needs a byte after it
      {"ABxAB", 0},  // the first match is at offset 0: the later one is not reported
      {"ABx", 0},   {"xAxABAB", 3},         {"", std::nullopt}, {"A", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindMarker(ab, 2, reinterpret_cast<const unsigned char*>(c.block.data()),
                         static_cast<std::int32_t>(c.block.size())),
              c.expected)
        << c.block;
  }
  const unsigned char zeros[] = {'A', 0, 0};
  const unsigned char block[] = {1, 'A', 0, 1, 'A', 0, 0, 9};
  EXPECT_EQ(FindMarker(zeros, 3, block, sizeof block),
            std::optional<std::int32_t>(4));  // zero bytes compared too

  // The driver's marker ending on the last byte of 300 read is not found;
  // one byte more and it is. (A driver file cut so is refused anyway, as
  // no name fits after the marker; only the search itself shows the rule.)
  const unsigned char marker[] = {'A', 'B', 0, 0};
  Bytes marker_at_end(300, 0x11);
  std::memcpy(marker_at_end.data() + 296, marker, 4);
  EXPECT_EQ(FindMarker(marker, 4, marker_at_end.data(), 300), std::nullopt);
  marker_at_end.push_back(0x11);
  EXPECT_EQ(FindMarker(marker, 4, marker_at_end.data(), 301), std::optional<std::int32_t>(296));
}

TEST(ReadWordLETest, LowByteFirst) {
  const unsigned char bytes[] = {0x34, 0x12, 0xFF, 0xFF};
  EXPECT_EQ(platform::ReadWordLE(bytes), 0x1234);
  EXPECT_EQ(platform::ReadWordLE(bytes + 2), 0xFFFF);
}

TEST(LoadDriverTest, LoadsImageAndWritesEntryTable) {
  DriverSpec spec;
  spec.order = "KPS";  // stored order differs from the slot order
  spec.play = 0x4567;
  spec.kitLoad = 0x4ABC;
  spec.songLoad = 0x5DEF;
  Bytes file = MakeDriver(spec);
  file[file.size() - 3] = 0x1A;  // end-of-file and line-end bytes pass unchanged
  file[file.size() - 2] = '\r';
  static DriverImage driver;
  ASSERT_TRUE(Load(file, &driver));
  EXPECT_EQ(driver.imageStart, spec.prefix);
  EXPECT_EQ(driver.imageLength, static_cast<std::int32_t>(spec.size) - spec.prefix);
  EXPECT_EQ(driver.playAddress, 0x4567);
  EXPECT_EQ(driver.kitLoadAddress, 0x4ABC);
  EXPECT_EQ(driver.songLoadAddress, 0x5DEF);
  const unsigned char* image = ImageBytes(driver);
  // clang-format off
  const unsigned char table[16] = {
      static_cast<unsigned char>(driver.imageLength & 0xFF),
      static_cast<unsigned char>(driver.imageLength >> 8), 0, 0,
      0xC3, 0x67, 0x45, 0, 0xC3, 0xBC, 0x4A, 0, 0xC3, 0xEF, 0x5D, 0};
  // clang-format on
  EXPECT_EQ(0, std::memcmp(image, table, 16));
  EXPECT_EQ(
      0, std::memcmp(image + 16, file.data() + spec.prefix + 16, file.size() - spec.prefix - 16));
}

// Drivers that must be refused, each built from a good one.
TEST(LoadDriverTest, RefusesBrokenDrivers) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  DriverSpec at_zero;
  at_zero.prefix = 0;
  Bytes marker_twice = MakeDriver(at_zero);
  Bytes again = MakeDriver(DriverSpec());
  marker_twice.insert(marker_twice.end(), again.begin(), again.end());

  DriverSpec small;
  small.size = 255;
  Bytes longer_name = MakeDriver(DriverSpec());
  std::memcpy(longer_name.data() + 7 + 16, "MBPLAYX", 7);  // "MBPLAY" followed by a letter

  // A name only before the marker.
  DriverSpec no_play;
  no_play.order = "SK";
  Bytes name_before = MakeDriver(no_play);
  const unsigned char play_name[] = {'M', 'B', 'P', 'L', 'A', 'Y', 0, 0x00, 0x41};
  name_before.insert(name_before.begin(), play_name, play_name + sizeof play_name);

  // Names beyond the first 32768 bytes are not seen.
  DriverSpec far;
  far.prefix = 32760;
  far.size = 40000;

  // A name whose zero byte is the last byte read.
  Bytes name_at_end = MakeDriver(no_play);
  name_at_end.resize(400, 0x80);
  const char* tail = "MBPLAY";
  name_at_end.insert(name_at_end.end(), tail, tail + 7);

  DriverSpec no_kit;
  no_kit.order = "PS";
  DriverSpec no_song;
  no_song.order = "PK";

  const Case cases[] = {
      {"empty", Bytes()},
      {"255 bytes", MakeDriver(small)},
      {"marker at offset 0 only", MakeDriver(at_zero)},
      {"marker at 0 hides a later one", marker_twice},
      {"MBPLAY followed by more letters", longer_name},
      {"name only before the marker", name_before},
      {"marker past 32768 bytes", MakeDriver(far)},
      {"name ends on the last byte", name_at_end},
      {"no MBKLOAD", MakeDriver(no_kit)},
      {"no MBMLOAD", MakeDriver(no_song)},
  };
  for (const Case& c : cases) {
    static DriverImage driver;
    EXPECT_FALSE(Load(c.bytes, &driver)) << c.what;
  }
}

// Drivers at the edges of the rules, each accepted: where its image
// starts, how long it is and the play address read; the entry table then
// holds that length and a jump to that address.
TEST(LoadDriverTest, AcceptsDriversAtTheEdgesOfTheRules) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::int32_t image_start;
    std::int32_t image_length;
    std::int32_t play;
  };
  DriverSpec exact;
  exact.size = 256;

  // Two drivers one after the other: the first marker counts.
  DriverSpec one;
  one.prefix = 1;
  Bytes twice = MakeDriver(one);
  Bytes more = MakeDriver(one);
  twice.insert(twice.end(), more.begin(), more.end());

  DriverSpec long_file;
  long_file.size = 50000;

  // The play address's high byte beyond the bytes read: it reads 0, at
  // the end of a short file and at the end of a full buffer.
  DriverSpec no_play;
  no_play.order = "SK";
  const unsigned char tail[] = {'M', 'B', 'P', 'L', 'A', 'Y', 0, 0x42};
  Bytes cut = MakeDriver(no_play);
  cut.resize(300, 0x80);
  cut.insert(cut.end(), tail, tail + sizeof tail);
  Bytes full = MakeDriver(no_play);
  full.resize(32768 - sizeof tail, 0x80);
  full.insert(full.end(), tail, tail + sizeof tail);
  full.push_back(0x77);  // beyond the first 32768 bytes

  // The table overwrites image bytes 0-15; a name there still counts.
  Bytes in_table = {0xFE, 'A', 'B', 0, 0, 'M', 'B', 'P', 'L', 'A', 'Y', 0, 0x11, 0x41};
  Bytes rest = MakeDriver(no_play);
  in_table.insert(in_table.end(), rest.begin() + no_play.prefix + 4, rest.end());

  const Case cases[] = {
      {"256 bytes, the least", MakeDriver(exact), 7, 249, 0x4100},
      {"the first of two markers", twice, 1, static_cast<std::int32_t>(twice.size()) - 1, 0x4100},
      {"only the first 32768 bytes read", MakeDriver(long_file), 7, 32768 - 7, 0x4100},
      {"address cut by the end of the file", cut, 7, static_cast<std::int32_t>(cut.size()) - 7,
       0x42},
      {"address cut by the end of the bytes read", full, 7, 32768 - 7, 0x42},
      {"name inside the table area", in_table, 1, static_cast<std::int32_t>(in_table.size()) - 1,
       0x4111},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static DriverImage driver;
    ASSERT_TRUE(Load(c.bytes, &driver));
    EXPECT_EQ(driver.imageStart, c.image_start);
    EXPECT_EQ(driver.imageLength, c.image_length);
    EXPECT_EQ(driver.playAddress, c.play);
    const unsigned char* image = ImageBytes(driver);
    EXPECT_EQ(image[0], c.image_length & 0xFF);
    EXPECT_EQ(image[1], c.image_length >> 8);
    EXPECT_EQ(image[kEntryPlaySlot], kZ80Jump);
    EXPECT_EQ(image[kEntryPlaySlot + 1], c.play & 0xFF);
    EXPECT_EQ(image[kEntryPlaySlot + 2], c.play >> 8);
  }
}

TEST(LoadDriverTest, MissingFileAndFolder) {
  static DriverImage driver;
  TempFolder folder;
  platform::FolderIndex folders;
  EXPECT_FALSE(LoadDriver(folder / "MBDRV.BIN", &folders, &driver));
  ASSERT_TRUE(std::filesystem::create_directory(folder / "MBDRV.BIN"));
  EXPECT_FALSE(LoadDriver(folder / "MBDRV.BIN", &folders, &driver));
}

TEST(LoadDriverTest, BufferClearedBeforeEachTry) {
  static DriverImage driver;
  std::memset(driver.driverBuffer, 0x55, sizeof driver.driverBuffer);
  TempFolder folder;
  platform::FolderIndex folders;
  EXPECT_FALSE(LoadDriver(folder / "MBDRV.BIN", &folders, &driver));
  for (unsigned char b : driver.driverBuffer) ASSERT_EQ(b, 0);
}

}  // namespace
