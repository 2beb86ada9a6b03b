// SPDX-License-Identifier: MIT
// The ownership of an output being written, on every system: an output
// that goes without a successful commit leaves the older file of its name
// as it was and nothing else in the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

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
