// SPDX-License-Identifier: MIT
#include "front/options.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

const platform::CaseMapping kAscii = platform::AsciiCaseMapping();

TEST(OptionsTest, DecimalValue) {
  struct Case {
    std::string arg;
    std::int32_t value;
  };
  const Case cases[] = {
      // clang-format off
      {"5", 5},          {"  60", 60},        {"+50", 50},        {"-1", -1},
      {"50Hz", 50},      {"PAL", 0},          {"", 0},            {"4294967346", 50},
      {"\t\n\v\f\r7", 7}, {"- 5", 0},         {"+-5", 0},         {"2147483648", INT_MIN},
      {"-2147483648", INT_MIN}, {"4294967295", -1}, {"\xA0" "5", 0}, {"007", 7},
      {"4294967297", 1}, {"-4294967297", -1}, {"99999999999", 1215752191},
      {"2147483647", INT_MAX}, {"-2147483647", -INT_MAX}, {"2147483646", INT_MAX - 1},
      // clang-format on
  };
  for (const Case& c : cases) EXPECT_EQ(DecimalValue(c.arg), c.value) << c.arg;
}

TEST(OptionsTest, OptionNamesCompareByLengthAndCase) {
  EXPECT_TRUE(IsOptionName(kAscii, "-d", "-d"));
  EXPECT_TRUE(IsOptionName(kAscii, "-D", "-d"));
  EXPECT_TRUE(IsOptionName(kAscii, "-S", "-s"));
  for (const char* other : {"-d5", "--d", "-dev", "/d", "d", "-", "", "-s "}) {
    EXPECT_FALSE(IsOptionName(kAscii, other, "-d")) << other;
    EXPECT_FALSE(IsOptionName(kAscii, other, "-s")) << other;
  }
  // The mapping handed in decides: a locale whose upper case of 0xE4 is
  // 'D' takes "-\xE4" for "-d", and one that maps nothing leaves "-D" apart.
  platform::CaseMapping locale = kAscii;
  locale[0xE4] = 'D';
  EXPECT_TRUE(IsOptionName(locale, "-\xE4", "-d"));
  EXPECT_FALSE(IsOptionName(kAscii, "-\xE4", "-d"));
  platform::CaseMapping none{};
  for (int byte = 0; byte < 256; ++byte) none[byte] = static_cast<unsigned char>(byte);
  EXPECT_FALSE(IsOptionName(none, "-D", "-d"));
}

// `timing` is 0 for PAL and 1 for NTSC, to keep the tables short.
struct Call {
  std::string song;
  std::int32_t device;
  int timing;
  bool operator==(const Call& o) const {
    return song == o.song && device == o.device && timing == o.timing;
  }
};

std::vector<Call> Walk(const std::vector<std::string>& args) {
  std::vector<Call> calls;
  WalkArguments(kAscii, args, [&calls](const std::string& song, const SongOptions& options) {
    calls.push_back({song, options.deviceCode, options.timing == Timing::kPal ? 0 : 1});
  });
  return calls;
}

TEST(OptionsTest, SongsTakeTheValuesInForce) {
  EXPECT_EQ(Walk({"-d", "1", "ONE.MBM", "-s", "50", "TWO.MBM", "-d", "2", "THREE.MBM"}),
            (std::vector<Call>{{"ONE.MBM", 1, 1}, {"TWO.MBM", 1, 0}, {"THREE.MBM", 2, 0}}));
  EXPECT_EQ(Walk({"-D", "3", "-S", "50", "A"}), (std::vector<Call>{{"A", 3, 0}}));
  EXPECT_EQ(Walk({"A"}), (std::vector<Call>{{"A", 0, 1}}));
  // The value is always the next argument.
  EXPECT_EQ(Walk({"-d", "-s", "50", "TUNE.MBM"}),
            (std::vector<Call>{{"50", 0, 1}, {"TUNE.MBM", 0, 1}}));
  EXPECT_EQ(Walk({"-d", "TUNE.MBM"}), std::vector<Call>());
  // Arguments that only look like options, empty ones and wildcards are songs.
  EXPECT_EQ(Walk({"-d5", "", "*.MBM", "-s", "50Hz", "x"}),
            (std::vector<Call>{{"-d5", 0, 1}, {"", 0, 1}, {"*.MBM", 0, 1}, {"x", 0, 0}}));
  // An option as the very last argument ends the walk.
  EXPECT_EQ(Walk({"A", "-s"}), (std::vector<Call>{{"A", 0, 1}}));
  EXPECT_EQ(Walk({"A", "A"}), (std::vector<Call>{{"A", 0, 1}, {"A", 0, 1}}));
}

TEST(OptionsTest, TimingForSyncRate) {
  EXPECT_EQ(TimingForSyncRate(50), Timing::kPal);
  for (std::int32_t rate : {51, 0, 60, 49, -50, INT_MAX, INT_MIN}) {
    EXPECT_EQ(TimingForSyncRate(rate), Timing::kNtsc) << rate;
  }
}

}  // namespace
