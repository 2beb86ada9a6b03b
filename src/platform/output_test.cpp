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

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "-";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
  platform::PendingOutput out;
  Begin(dir / "A.KSS", "for a", &out);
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

}  // namespace
