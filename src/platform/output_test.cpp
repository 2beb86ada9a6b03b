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

// Commits as the program does where it may replace what the name holds.
bool Commit(platform::PendingOutput* out) {
  return platform::CommitOutput(out, platform::OlderFile::kReplace) ==
         platform::CommitResult::kCommitted;
}

// The names in a folder, temporary files of the output included.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void Begin(const std::string& path, const std::string& text, platform::OutputRun* run,
           platform::PendingOutput* out) {
  EXPECT_TRUE(platform::BeginOutput(path, run, out)) << path;
  platform::WriteOutput(out, text.data(), text.size());
}

TEST(PendingOutputTest, OutputDroppedUncommittedLeavesTheOlderFileAlone) {
  TempFolder dir;
  WriteAll(dir / "OUT.KSS", "older");
  {
    platform::OutputRun run;
    platform::PendingOutput out;
    Begin(dir / "OUT.KSS", "partial", &run, &out);
  }
  EXPECT_EQ(ReadAll(dir / "OUT.KSS"), "older");
  EXPECT_EQ(Names(dir.path), std::set<std::string>{"OUT.KSS"});
}

TEST(PendingOutputTest, BeginningAgainAbandonsWhatWasBegun) {
  TempFolder dir;
  WriteAll(dir / "A.KSS", "older");
  WriteAll(dir / "B.KSS", "older b");
  platform::OutputRun run;
  platform::PendingOutput out;
  Begin(dir / "A.KSS", "for a", &run, &out);
  // Nothing of the first output stays: not its name found taken either.
  ASSERT_TRUE(platform::BeginOutput(dir / "B.KSS", &run, &out));
  platform::WriteOutput(&out, "for b", 5);
  EXPECT_TRUE(Commit(&out));
  EXPECT_EQ(ReadAll(dir / "A.KSS"), "older");
  EXPECT_EQ(ReadAll(dir / "B.KSS"), "for b");
  EXPECT_EQ(Names(dir.path), (std::set<std::string>{"A.KSS", "B.KSS"}));
  // Committed, it owns nothing: a second commit fails and changes nothing.
  EXPECT_FALSE(Commit(&out));
  EXPECT_EQ(ReadAll(dir / "B.KSS"), "for b");
}

// The commit asks for the older file at one moment on every system: with
// kKeep a taken name ends it with kNameTaken, the older file named in
// `existing` and untouched, the output still pending, to be committed
// with kReplace or dropped; a free name is simply taken.
TEST(PendingOutputTest, CommitKeepingTheOlderFileReportsTheNameTaken) {
  using platform::CommitResult;
  using platform::OlderFile;
  for (bool replace : {false, true}) {
    TempFolder dir;
    WriteAll(dir / "A.KSS", "older");
    {
      platform::OutputRun run;
      platform::PendingOutput out;
      Begin(dir / "A.KSS", "new", &run, &out);
      ASSERT_EQ(platform::CommitOutput(&out, OlderFile::kKeep), CommitResult::kNameTaken);
      EXPECT_TRUE(out.nameTaken);
      EXPECT_TRUE(out.existing.known);
      EXPECT_TRUE(out.replacing);
      EXPECT_EQ(ReadAll(dir / "A.KSS"), "older");
      EXPECT_EQ(platform::CommitOutput(&out, OlderFile::kKeep), CommitResult::kNameTaken)
          << "asked again, the same answer";
      if (replace) {
        ASSERT_EQ(platform::CommitOutput(&out, OlderFile::kReplace), CommitResult::kCommitted);
      }
      // A free name is taken with kKeep.
      Begin(dir / "B.KSS", "for b", &run, &out);
      EXPECT_EQ(platform::CommitOutput(&out, OlderFile::kKeep), CommitResult::kCommitted);
      EXPECT_FALSE(out.nameTaken);
    }
    EXPECT_EQ(ReadAll(dir / "A.KSS"), replace ? "new" : "older");
    EXPECT_EQ(ReadAll(dir / "B.KSS"), "for b");
    EXPECT_EQ(Names(dir.path), (std::set<std::string>{"A.KSS", "B.KSS"})) << replace;
  }
}

// An output used again starts afresh: nothing of the older file it
// replaced, nor of a write that failed after its commit, carries over.
TEST(PendingOutputTest, OutputUsedAgainStartsAfresh) {
  TempFolder dir;
  WriteAll(dir / "A.KSS", "older");
  platform::OutputRun run;
  platform::PendingOutput out;
  Begin(dir / "A.KSS", "for a", &run, &out);
  ASSERT_TRUE(Commit(&out));
  platform::WriteOutput(&out, "late", 4);
  EXPECT_TRUE(out.failed) << "a write after the commit";
  ASSERT_TRUE(platform::BeginOutput(dir / "B.KSS", &run, &out));
  EXPECT_FALSE(out.existing.known);
  EXPECT_FALSE(out.replacing);
  EXPECT_FALSE(out.failed);
  platform::WriteOutput(&out, "for b", 5);
  EXPECT_TRUE(Commit(&out));
  EXPECT_EQ(ReadAll(dir / "A.KSS"), "for a");
  EXPECT_EQ(ReadAll(dir / "B.KSS"), "for b");
}

}  // namespace
