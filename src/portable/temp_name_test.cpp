// SPDX-License-Identifier: MIT
#include "portable/temp_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// ".ksspack-", twelve base-36 digits of the bits (lowest first), ".tmp":
// a name that no song and no output of the program can have, of one
// length, and another for other bits.
TEST(TemporaryOutputNameTest, ProgramsPatternWithTwelveDigitsOfTheBits) {
  struct Case {
    std::uint64_t bits;
    const char* name;
  };
  const Case cases[] = {
      {0, ".ksspack-000000000000.tmp"},
      {1, ".ksspack-100000000000.tmp"},
      {35, ".ksspack-z00000000000.tmp"},
      {36, ".ksspack-010000000000.tmp"},
      {~std::uint64_t{0}, ".ksspack-fsgs46211e5w.tmp"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::TemporaryOutputName(c.bits), c.name) << c.bits;
  std::set<std::string> names;
  for (std::uint64_t bits = 0; bits < 1000; ++bits) {
    names.insert(platform::TemporaryOutputName(bits * 0x9E3779B97F4A7C15ULL));
  }
  EXPECT_EQ(names.size(), 1000u);
}

// Each try gets a name of fresh bits; a taken name is tried again, up to
// 100 names, while a made one or a failure ends the tries at once.
std::uint64_t g_bits = 0;
std::uint64_t CountedBits() { return ++g_bits; }

TEST(TemporaryOutputNameTest, TriesUntilANameIsNotTaken) {
  using platform::TemporaryTry;
  struct Case {
    std::vector<TemporaryTry> answers;  // the last one repeats
    TemporaryTry result;
    std::size_t tries;
  };
  const Case cases[] = {
      {{TemporaryTry::kMade}, TemporaryTry::kMade, 1},
      {{TemporaryTry::kTaken, TemporaryTry::kTaken, TemporaryTry::kMade}, TemporaryTry::kMade, 3},
      {{TemporaryTry::kFailed}, TemporaryTry::kFailed, 1},
      {{TemporaryTry::kTaken, TemporaryTry::kFailed, TemporaryTry::kMade},
       TemporaryTry::kFailed,
       2},
      {{TemporaryTry::kTaken}, TemporaryTry::kTaken, 100},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    TemporaryTry result = platform::TryTemporaryNames(CountedBits, [&](const std::string& name) {
      names.push_back(name);
      return c.answers[std::min(names.size(), c.answers.size()) - 1];
    });
    EXPECT_EQ(result, c.result) << c.tries;
    EXPECT_EQ(names.size(), c.tries);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  }
}

}  // namespace
