// SPDX-License-Identifier: MIT
// The ownership of an output being written, on every system: an output
// that goes without a successful commit leaves the older file of its name
// as it was and nothing else in the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/output.h"
#include "test_files.h"

namespace {

// The names in a folder, temporary files of the output included.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void Begin(const std::string& path, const std::string& text, platform::PendingOutput* out) {
  EXPECT_TRUE(platform::BeginOutput(path, out)) << path;
  platform::WriteOutput(out, text.data(), text.size());
}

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

TEST(PendingOutputTest, OutputDroppedUncommittedLeavesTheOlderFileAlone) {
  TempFolder dir;
  WriteAll(dir / "OUT.KSS", "older");
  {
    platform::PendingOutput out;
    Begin(dir / "OUT.KSS", "partial", &out);
  }
  EXPECT_EQ(ReadAll(dir / "OUT.KSS"), "older");
  EXPECT_EQ(Names(dir.path), std::set<std::string>{"OUT.KSS"});
}

TEST(PendingOutputTest, BeginningAgainAbandonsWhatWasBegun) {
  TempFolder dir;
  WriteAll(dir / "A.KSS", "older");
  WriteAll(dir / "B.KSS", "older b");
  platform::PendingOutput out;
  Begin(dir / "A.KSS", "for a", &out);
  // Nothing of the first output stays: not the caller's refusal either.
  out.mayReplace = [](const platform::FileIdentity&) { return false; };
  ASSERT_TRUE(platform::BeginOutput(dir / "B.KSS", &out));
  platform::WriteOutput(&out, "for b", 5);
  EXPECT_TRUE(platform::CommitOutput(&out));
  EXPECT_EQ(ReadAll(dir / "A.KSS"), "older");
  EXPECT_EQ(ReadAll(dir / "B.KSS"), "for b");
  EXPECT_EQ(Names(dir.path), (std::set<std::string>{"A.KSS", "B.KSS"}));
  // Committed, it owns nothing: a second commit fails and changes nothing.
  EXPECT_FALSE(platform::CommitOutput(&out));
  EXPECT_EQ(ReadAll(dir / "B.KSS"), "for b");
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

// An output used again starts afresh: nothing of the older file it
// replaced, nor of a write that failed after its commit, carries over.
TEST(PendingOutputTest, OutputUsedAgainStartsAfresh) {
  TempFolder dir;
  WriteAll(dir / "A.KSS", "older");
  platform::PendingOutput out;
  Begin(dir / "A.KSS", "for a", &out);
  ASSERT_TRUE(platform::CommitOutput(&out));
  platform::WriteOutput(&out, "late", 4);
  EXPECT_TRUE(out.failed) << "a write after the commit";
  ASSERT_TRUE(platform::BeginOutput(dir / "B.KSS", &out));
  EXPECT_FALSE(out.existing.known);
  EXPECT_FALSE(out.replacing);
  EXPECT_FALSE(out.failed);
  platform::WriteOutput(&out, "for b", 5);
  EXPECT_TRUE(platform::CommitOutput(&out));
  EXPECT_EQ(ReadAll(dir / "A.KSS"), "for a");
  EXPECT_EQ(ReadAll(dir / "B.KSS"), "for b");
}

}  // namespace
