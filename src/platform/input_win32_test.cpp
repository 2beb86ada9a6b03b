// SPDX-License-Identifier: MIT
// Inputs on Windows: a case-blind file system, files on disk only, file
// identities and the stamps that tell a file changed while read.
#include "platform/input.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <windows.h>

#include "test_files.h"

namespace {

// The identity of the file that opens as `path`, unknown for none.
platform::FileIdentity IdentityOf(const std::string& path) {
  platform::InputFile file;
  // A failed open gives a default identity. On success the file closes on return, so the
  // identities compared below come from separate opens.
  if (!platform::OpenInput(path, platform::LetterCase::kExact, nullptr, &file)) return {};
  return file.identity;
}

TEST(Win32InputTest, LetterCaseNeverMattersAndFoldersAreRefused) {
  TempFolder dir;
  WriteAll(dir / "TUNE.MBM", "song");
  // The folder has an ordinary file's name, so that being a folder, and not the name, is what
  // refuses it.
  CreateDirectoryA((dir / "SUB.MBM").c_str(), nullptr);
  platform::FolderIndex index;
  for (platform::LetterCase letter_case :
       {platform::LetterCase::kExact, platform::LetterCase::kAny}) {
    platform::InputFile file;
    ASSERT_TRUE(platform::OpenInput(dir / "tune.mbm", letter_case, &index, &file));
    char bytes[8];
    EXPECT_EQ(platform::ReadInput(&file, bytes, sizeof bytes), 4u);
    EXPECT_EQ(std::string(bytes, 4), "song");
    EXPECT_EQ(file.stamp.size, 4u);
    // `file` still holds the song here: OpenInput closes it before trying the folder, so the
    // failed open leaves kNoHandle and not the earlier handle.
    EXPECT_FALSE(platform::OpenInput(dir / "SUB.MBM", letter_case, &index, &file));
    EXPECT_EQ(file.handle, platform::kNoHandle);
    EXPECT_FALSE(platform::OpenInput(dir / "NONE.MBM", letter_case, &index, &file));
  }
  // The file system answers every spelling: no folder is read.
  EXPECT_EQ(index.reads, 0u);
  EXPECT_TRUE(index.folders.empty());
}

TEST(Win32InputTest, SpellingsOfOneFileShareItsIdentity) {
  TempFolder dir;
  WriteAll(dir / "TUNE.MBM", "song");
  WriteAll(dir / "TUNE.KSS", "other");
  std::string back = dir.path;
  for (char& c : back) {
    if (c == '/') c = '\\';
  }
  platform::FileIdentity tune = IdentityOf(dir / "TUNE.MBM");
  ASSERT_TRUE(tune.known);
  // Backslashes and another letter case at once; `back` must end in a separator, as the name is
  // appended directly.
  EXPECT_EQ(IdentityOf(back + "Tune.Mbm"), tune);
  EXPECT_NE(IdentityOf(dir / "TUNE.KSS"), tune);
  EXPECT_FALSE(IdentityOf(dir / "NONE.KSS").known);
  // A hard link is a second name for the same file, so the identity has to come from the file and
  // not from its path.
  ASSERT_TRUE(CreateHardLinkA((dir / "LINK.MBM").c_str(), (dir / "TUNE.MBM").c_str(), nullptr));
  EXPECT_EQ(IdentityOf(dir / "LINK.MBM"), tune);
}

// Devices and pipes open at once but are no files: reading one would
// wait (a console, a pipe) or give no file's bytes (NUL).
TEST(Win32InputTest, OnlyFilesOnDiskAreInputs) {
  const std::string pipe_name =
      "\\\\.\\pipe\\ksspack-input-test-" + std::to_string(GetCurrentProcessId());
  // An outbound pipe lets a client open it for reading, so CreateFileW can succeed and the file
  // type check does the refusing.
  HANDLE pipe = CreateNamedPipeA(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 64, 64,
                                 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  TempFolder dir;
  for (const std::string& device : {std::string("NUL"), std::string("nul"), std::string("CON"),
                                    std::string("\\\\.\\NUL"), dir / "NUL", pipe_name}) {
    platform::InputFile file;
    EXPECT_FALSE(platform::OpenInput(device, platform::LetterCase::kAny, nullptr, &file)) << device;
    EXPECT_EQ(file.handle, platform::kNoHandle) << device;
  }
  CloseHandle(pipe);
}

TEST(Win32InputTest, StampsTellAFileChangedWhileRead) {
  TempFolder dir;
  const std::string path = dir / "SONG.MBM";
  // Each change on a file opened as "0123456789".
  struct Change {
    const char* label;
    void (*apply)(const std::string& path);
  };
  const Change changes[] = {
      {"appended",
       [](const std::string& p) { std::ofstream(p, std::ios::binary | std::ios::app) << "x"; }},
      {"cut", [](const std::string& p) { std::ofstream(p, std::ios::binary) << "01234"; }},
      {"same size, written later",
       [](const std::string& p) {
         // The input is still open for reading, so this handle has to share reading; the input's
         // own sharing of writes is what lets it open.
         HANDLE h = CreateFileA(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
         FILETIME written;
         GetFileTime(h, nullptr, nullptr, &written);
         // One step of the high half is 2^32 units of 100 ns, about 429 seconds, so the stamp
         // moves without a wait while the size stays 10.
         written.dwHighDateTime += 1;
         SetFileTime(h, nullptr, nullptr, &written);
         CloseHandle(h);
       }},
  };
  for (const Change& change : changes) {
    WriteAll(path, "0123456789");
    platform::InputFile file;
    ASSERT_TRUE(platform::OpenInput(path, platform::LetterCase::kExact, nullptr, &file));
    EXPECT_EQ(file.stamp.size, 10u);
    char bytes[16];
    EXPECT_EQ(platform::ReadInput(&file, bytes, 4), 4u);
    // This read goes on at byte 4 and asks for 12, but 6 are left: the end of the file gives a
    // short count.
    EXPECT_EQ(platform::ReadInput(&file, bytes + 4, 12), 6u);
    EXPECT_EQ(std::string(bytes, 10), "0123456789");
    // Reading alone must not alter the stamp, or the check after the change would prove nothing.
    EXPECT_TRUE(platform::InputUnchanged(file)) << change.label;
    change.apply(path);
    EXPECT_FALSE(platform::InputUnchanged(file)) << change.label;
    platform::CloseInput(&file);
    EXPECT_EQ(file.handle, platform::kNoHandle);
  }
}

TEST(Win32InputTest, MeasuresFilesOverFourGigabytes) {
  TempFolder dir;
  // 5 GiB + 291 bytes: a size cut to its low 32 bits would come out as 0x40000123, about 1 GiB.
  const LONGLONG size = 0x140000123LL;
  HANDLE file = CreateFileA((dir / "BIG.MBM").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER end;
  end.QuadPart = size;
  bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  // Opened with no sharing, so it has to be closed before OpenInput can open the file.
  CloseHandle(file);
  if (!sized) GTEST_SKIP() << "no room for a large (sparse) file here";
  platform::InputFile in;
  ASSERT_TRUE(platform::OpenInput(dir / "BIG.MBM", platform::LetterCase::kExact, nullptr, &in));
  EXPECT_EQ(in.stamp.size, static_cast<std::uint64_t>(size));
  // Read from its start.
  char bytes[16] = {1};
  EXPECT_EQ(platform::ReadInput(&in, bytes, sizeof bytes), sizeof bytes);
  // The buffer began with 1, so a 0 shows that the read stored the byte.
  EXPECT_EQ(bytes[0], 0);
  EXPECT_TRUE(platform::InputUnchanged(in));
}

}  // namespace
