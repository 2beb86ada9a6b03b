// SPDX-License-Identifier: MIT
#include "kss/kss_template.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(KssTemplateTest, ConstantHeaderAndStoredFields) {
  static KssTemplate kss;
  InitKssTemplate(&kss);
  // Words are stored low byte first, so 0x3E00 reads 0x00, 0x3E. The 16 bytes not listed are
  // zero-initialized and stand for the extra header.
  const unsigned char header[32] = {'K',  'S',  'S',  'X',  0x00, 0x3E, 0,    0,
                                    0x30, 0x3F, 0x9F, 0xFD, 0,    0,    0x10, 0x0D};
  EXPECT_EQ(0, std::memcmp(kss.bytes, header, 32));
  EXPECT_EQ(0, std::memcmp(kss.bytes + 32, kBootImageBytes, 512));
}

TEST(KssTemplateTest, DeviceFlagsAndDigit) {
  struct Case {
    std::int32_t device;
    bool pal;
    unsigned char flags;
    unsigned char digit;
  };
  // PAL rows are the plain flags plus 0x40, as 0x0C becomes 0x4C. The last row repeats device 3
  // without PAL right after its PAL row: a bit left behind would give 0x5D instead of 0x1D.
  const Case cases[] = {
      {0, false, 0x0C, '0'}, {1, false, 0x05, '1'},  {2, false, 0x0D, '2'},   {3, false, 0x1D, '2'},
      {4, false, 0x0C, '0'}, {-1, false, 0x0C, '0'}, {100, false, 0x0C, '0'}, {0, true, 0x4C, '0'},
      {1, true, 0x45, '1'},  {2, true, 0x4D, '2'},   {3, true, 0x5D, '2'},    {3, false, 0x1D, '2'},
  };
  static KssTemplate kss;
  InitKssTemplate(&kss);
  // One template for all cases: each setting replaces the previous one.
  for (const Case& c : cases) {
    SetDevice(&kss, c.device, c.pal ? Timing::kPal : Timing::kNtsc);
    EXPECT_EQ(kss.bytes[kHeaderDeviceFlags], c.flags) << c.device << " " << c.pal;
    EXPECT_EQ(kss.bytes[kKssHeaderSize + kBootDeviceDigit], c.digit) << c.device;
  }
}

TEST(KssTemplateTest, SongLayout) {
  static KssTemplate kss;
  InitKssTemplate(&kss);
  // 512 + 32767 + 56 = 33335 = 0x8237, stored as 0x37, 0x82.
  SetSongLayout(&kss, 32767, true);
  EXPECT_EQ(kss.bytes[6], 0x37);
  EXPECT_EQ(kss.bytes[7], 0x82);
  EXPECT_EQ(kss.bytes[12], 4);
  EXPECT_EQ(kss.bytes[13], 3);
  // Reuses the template that just held a kit layout, so the length must lose the 56 kit bytes: 512
  // + 1000 = 1512.
  SetSongLayout(&kss, 1000, false);
  EXPECT_EQ(kss.bytes[6] + 256 * kss.bytes[7], 1512);
  EXPECT_EQ(kss.bytes[12], 6);
  EXPECT_EQ(kss.bytes[13], 1);
}

TEST(KssTemplateTest, TitleCopiesFortyBytesThenZeros) {
  static KssTemplate kss;
  InitKssTemplate(&kss);
  unsigned char song[512];
  std::memset(song, 0xEE, sizeof song);
  // Leaves 0xEE in the first 40 title bytes, which the second call has to replace.
  SetSongTitle(&kss, song + 207, 40);
  // The zero at index 3 shows that the copy does not stop there as a string copy would.
  for (int i = 0; i < 40; ++i) song[207 + i] = static_cast<unsigned char>(i == 3 ? 0 : 0x80 + i);
  SetSongTitle(&kss, song + 207, 40);
  const unsigned char* title = kss.bytes + 32 + 16;
  EXPECT_EQ(0, std::memcmp(title, song + 207, 40));
  for (int i = 40; i < 48; ++i) EXPECT_EQ(title[i], 0) << i;
}

}  // namespace
