// SPDX-License-Identifier: MIT
// Spellings on a file system that tells letter case apart (the build's
// temp folder): only one file under two names shows as one. A file system
// that folds letter case and numbers spellings apart is tested through
// FUSE in tests/e2e_case_folding.sh.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/spelling.h"
#include "test_files.h"

namespace {

TEST(PosixSpellingTest, OnlyOneFileShowsAsOne) {
  TempFolder dir;
  std::ofstream(dir / "TUNE.KSS") << "written";
  std::ofstream(dir / "tune.KSS") << "another";
  std::ofstream(dir / "Tune.KSS") << "a longer one";
  ASSERT_EQ(link((dir / "TUNE.KSS").c_str(), (dir / "TUNE.kss").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "tune.kss").c_str(), 0700), 0);
  // other spelling|one file
  const struct {
    const char* other;
    bool one;
  } cases[] = {
      {"TUNE.kss", true},   // a hard link: one identity
      {"tune.KSS", false},  // same size, but another file
      {"Tune.KSS", false},  // another size
      {"tune.kss", false},  // a folder
      {"TUNE.Kss", false},  // nothing of that name
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::SpellingsShowOneFile(dir / "TUNE.KSS", dir / c.other), c.one) << c.other;
    EXPECT_EQ(platform::SpellingsShowOneFile(dir / c.other, dir / "TUNE.KSS"), c.one) << c.other;
  }
}

// Two folders whose names differ only in letter case, each holding a file
// of the same size and modification time under one spelling: the folder
// of the first lists only its own, so the change times tell them apart.
TEST(PosixSpellingTest, FilesOfTwoFoldersAlikeButTheChangeTimeAreTwo) {
  TempFolder dir;
  ASSERT_EQ(mkdir((dir / "Sub").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "SUB").c_str(), 0700), 0);
  const std::string one = dir / "Sub/TUNE.KSS";
  const std::string other = dir / "SUB/tune.KSS";
  std::ofstream(one) << "written";
  std::ofstream(other) << "another";
  const struct timespec times[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, one.c_str(), times, 0), 0);
  struct stat one_info;
  struct stat other_info;
  ASSERT_EQ(stat(one.c_str(), &one_info), 0);
  // The change time moves with the system's coarse clock: set again until
  // it differs from the first file's.
  do {
    ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
    ASSERT_EQ(stat(other.c_str(), &other_info), 0);
  } while (other_info.st_ctim.tv_sec == one_info.st_ctim.tv_sec &&
           other_info.st_ctim.tv_nsec == one_info.st_ctim.tv_nsec);
  EXPECT_FALSE(platform::SpellingsShowOneFile(one, other));
  EXPECT_FALSE(platform::SpellingsShowOneFile(other, one));
}

// Every spelling of a path to one folder resolves to one text: through
// "./", "..", a link, or its full path; the current folder is "".
TEST(PosixSpellingTest, FoldersResolveToOnePath) {
  TempFolder dir;
  ASSERT_EQ(mkdir((dir / "Sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink("Sub", (dir / "link").c_str()), 0);
  const std::string full = platform::ResolvedFolder(dir / "Sub/");
  ASSERT_FALSE(full.empty());
  EXPECT_EQ(full[0], '/');
  for (const char* spelling : {"Sub", "./Sub/", "Sub/../Sub/", "link/", "Sub//"}) {
    EXPECT_EQ(platform::ResolvedFolder(dir / spelling), full) << spelling;
  }
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(platform::ResolvedFolder(""), platform::ResolvedFolder(std::string(here) + "/"));
  // A folder that is not there stays as given.
  EXPECT_EQ(platform::ResolvedFolder(dir / "gone/"), dir / "gone/");
}

}  // namespace
