// SPDX-License-Identifier: MIT
// Outputs on Windows: written beside the final name under a temporary
// name marked for deletion, moved over it, never over a read-only file.
// (A run ended from outside: tests/e2e_windows.sh.)
#include "platform/output_win32.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/input.h"
#include "platform/wide_path_win32.h"
#include "test_files.h"

namespace {

// Commits as the program does where it may replace what the name holds.
bool Commit(platform::PendingOutput* out) {
  return platform::CommitOutput(out, platform::OlderFile::kReplace) ==
         platform::CommitResult::kCommitted;
}

// Temporary files of the output functions left in a folder.
int TempFilesIn(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + ".ksspack-*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    ++count;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return count;
}

TEST(Win32OutputTest, OutputIsWrittenBesideItsFinalNameAndReplacesIt) {
  TempFolder dir;
  CreateDirectoryA((dir / "sub").c_str(), nullptr);
  // Backslash and slash both separate, as Windows reads them.
  for (const std::string& final_path : {dir / "sub\\OUT.KSS", dir / "sub/OLD.KSS"}) {
    WriteAll(dir / "sub/OLD.KSS", "older");
    platform::OutputRun run;
    platform::PendingOutput out;
    ASSERT_TRUE(platform::BeginOutput(final_path, &run, &out)) << final_path;
    EXPECT_EQ(TempFilesIn(dir / "sub/"), 1) << final_path;
    EXPECT_EQ(TempFilesIn(dir.path), 0) << final_path;
    platform::WriteOutput(&out, "new ", 4);
    platform::WriteOutput(&out, "bytes", 5);
    EXPECT_TRUE(Commit(&out)) << final_path;
    EXPECT_EQ(ReadAll(final_path), "new bytes");
    EXPECT_EQ(TempFilesIn(dir / "sub/"), 0);
  }
}

// What the final name reaches at the begin, in any spelling, and the file
// being written, which the final name reaches after the commit.
TEST(Win32OutputTest, IdentitiesOfTheOlderAndTheNewFile) {
  TempFolder dir;
  WriteAll(dir / "TUNE.KSS", "older");
  CreateDirectoryA((dir / "FOLDER.KSS").c_str(), nullptr);
  struct Case {
    std::string final_path;
    std::string older;  // the older file's own name, empty for none
    bool replacing;
  };
  const Case cases[] = {
      {dir / "TUNE.KSS", dir / "TUNE.KSS", true},
      {dir / "tune.kss", dir / "TUNE.KSS", true},
      {dir / "NEW.KSS", "", false},
  };
  for (const Case& c : cases) {
    platform::InputFile older_file;
    if (!c.older.empty()) {
      ASSERT_TRUE(platform::OpenInput(c.older, platform::LetterCase::kExact, nullptr, &older_file));
    }
    const platform::FileIdentity older = older_file.identity;
    platform::CloseInput(&older_file);
    platform::OutputRun run;
    platform::PendingOutput out;
    ASSERT_TRUE(platform::BeginOutput(c.final_path, &run, &out)) << c.final_path;
    EXPECT_EQ(out.existing.known, !c.older.empty()) << c.final_path;
    if (!c.older.empty()) {
      EXPECT_EQ(out.existing, older) << c.final_path;
    }
    EXPECT_EQ(out.replacing, c.replacing) << c.final_path;
    ASSERT_TRUE(out.identity.known) << c.final_path;
    EXPECT_NE(out.identity, older) << c.final_path;
    platform::FileIdentity written = out.identity;
    platform::WriteOutput(&out, "new", 3);
    ASSERT_TRUE(Commit(&out)) << c.final_path;
    platform::InputFile now;
    ASSERT_TRUE(platform::OpenInput(c.final_path, platform::LetterCase::kExact, nullptr, &now));
    EXPECT_EQ(now.identity, written) << c.final_path;
  }
  platform::OutputRun run;
  platform::PendingOutput out;
  ASSERT_TRUE(platform::BeginOutput(dir / "FOLDER.KSS", &run, &out));
  EXPECT_TRUE(out.existing.known);
  EXPECT_FALSE(out.replacing);
}

TEST(Win32OutputTest, FailedOrAbandonedOutputLeavesNoTrace) {
  TempFolder dir;
  CreateDirectoryA((dir / "FOLDER.KSS").c_str(), nullptr);
  platform::OutputRun run;
  platform::PendingOutput out;
  ASSERT_TRUE(platform::BeginOutput(dir / "FOLDER.KSS", &run, &out));
  platform::WriteOutput(&out, "x", 1);
  EXPECT_FALSE(Commit(&out));
  EXPECT_EQ(GetFileAttributesA((dir / "FOLDER.KSS").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(TempFilesIn(dir.path), 0);

  WriteAll(dir / "KEEP.KSS", "older");
  ASSERT_TRUE(platform::BeginOutput(dir / "KEEP.KSS", &run, &out));
  platform::WriteOutput(&out, "x", 1);
  platform::AbandonOutput(&out);
  EXPECT_EQ(ReadAll(dir / "KEEP.KSS"), "older");
  EXPECT_EQ(TempFilesIn(dir.path), 0);

  EXPECT_FALSE(platform::BeginOutput(dir / "NO_FOLDER/OUT.KSS", &run, &out));
  EXPECT_EQ(TempFilesIn(dir.path), 0);
}

// An output that goes uncommitted closes its handle, as does a commit.
TEST(Win32OutputTest, EveryOutputClosesItsHandle) {
  TempFolder dir;
  for (bool commit : {false, true}) {
    HANDLE handle = nullptr;
    DWORD flags = 0;
    {
      platform::OutputRun run;
      platform::PendingOutput out;
      ASSERT_TRUE(platform::BeginOutput(dir / "OUT.KSS", &run, &out));
      handle = out.handle;
      ASSERT_TRUE(GetHandleInformation(handle, &flags));
      if (commit) {
        EXPECT_TRUE(Commit(&out));
      }
    }
    EXPECT_FALSE(GetHandleInformation(handle, &flags)) << commit;
  }
}

// However the process ends, the system closes its handles: the file being
// written goes with its handle, the older output stays as it was.
TEST(Win32OutputTest, TemporaryFileGoesWithItsHandle) {
  TempFolder dir;
  WriteAll(dir / "KEEP.KSS", "older");
  platform::OutputRun run;
  platform::PendingOutput out;
  ASSERT_TRUE(platform::BeginOutput(dir / "KEEP.KSS", &run, &out));
  platform::WriteOutput(&out, "partial", 7);
  ASSERT_EQ(TempFilesIn(dir.path), 1);
  ASSERT_TRUE(CloseHandle(out.handle));
  out.handle = platform::kNoHandle;
  EXPECT_EQ(TempFilesIn(dir.path), 0);
  EXPECT_EQ(ReadAll(dir / "KEEP.KSS"), "older");
}

// A file that cannot take the final name is marked for deletion again: it
// goes with the last handle to it (a duplicate held here), where a removal
// by name would be refused while that handle is open.
TEST(Win32OutputTest, FileThatCannotTakeItsNameIsMarkedAgain) {
  TempFolder dir;
  CreateDirectoryA((dir / "FOLDER.KSS").c_str(), nullptr);
  platform::OutputRun run;
  platform::PendingOutput out;
  ASSERT_TRUE(platform::BeginOutput(dir / "FOLDER.KSS", &run, &out));
  platform::WriteOutput(&out, "x", 1);
  HANDLE held = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), out.handle, GetCurrentProcess(), &held, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  EXPECT_FALSE(Commit(&out));
  EXPECT_EQ(TempFilesIn(dir.path), 1);
  CloseHandle(held);
  EXPECT_EQ(TempFilesIn(dir.path), 0);
}

// A write that fails (through a handle without write access here) is never
// committed: the older output stays as it was and the file goes.
TEST(Win32OutputTest, FailedWriteIsNeverCommitted) {
  TempFolder dir;
  WriteAll(dir / "KEEP.KSS", "older");
  platform::OutputRun run;
  platform::PendingOutput out;
  ASSERT_TRUE(platform::BeginOutput(dir / "KEEP.KSS", &run, &out));
  platform::WriteOutput(&out, "part", 4);
  HANDLE writable = out.handle;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), writable, GetCurrentProcess(), &out.handle,
                              DELETE, FALSE, 0));
  platform::WriteOutput(&out, "rest", 4);
  EXPECT_TRUE(out.failed);
  EXPECT_FALSE(Commit(&out));
  CloseHandle(writable);
  EXPECT_EQ(ReadAll(dir / "KEEP.KSS"), "older");
  EXPECT_EQ(TempFilesIn(dir.path), 0);
}

// No one else opens the file being written: not to read it, to write it,
// or to remove or rename it.
TEST(Win32OutputTest, FileBeingWrittenIsSharedWithNoOne) {
  TempFolder dir;
  platform::OutputRun run;
  platform::PendingOutput out;
  ASSERT_TRUE(platform::BeginOutput(dir / "OUT.KSS", &run, &out));
  const std::wstring temp = platform::WidePath(out.tempName);
  for (DWORD access : {static_cast<DWORD>(GENERIC_READ), static_cast<DWORD>(GENERIC_WRITE),
                       static_cast<DWORD>(DELETE)}) {
    HANDLE other =
        CreateFileW(temp.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE) << access;
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  }
  EXPECT_FALSE(DeleteFileW(temp.c_str()));
  platform::WriteOutput(&out, "new", 3);
  EXPECT_TRUE(Commit(&out));
  EXPECT_EQ(ReadAll(dir / "OUT.KSS"), "new");
}

TEST(Win32OutputTest, ReadOnlyOlderOutputStaysAsItWas) {
  TempFolder dir;
  const std::string path = dir / "LOCKED.KSS";
  WriteAll(path, "older");
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  platform::OutputRun run;
  platform::PendingOutput out;
  EXPECT_FALSE(platform::BeginOutput(path, &run, &out));
  EXPECT_EQ(ReadAll(path), "older");
  EXPECT_EQ(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY,
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(TempFilesIn(dir.path), 0);
  // Writable again, it is replaced.
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(platform::BeginOutput(path, &run, &out));
  platform::WriteOutput(&out, "new", 3);
  EXPECT_TRUE(Commit(&out));
  EXPECT_EQ(ReadAll(path), "new");
}

TEST(Win32OutputTest, StaleTemporaryFilesTakeNoName) {
  // What an earlier run with this process id left (its id and a count), a
  // hundred of them, and names of today's pattern: none is taken or changed.
  TempFolder dir;
  const std::string pid = std::to_string(GetCurrentProcessId());
  for (int n = 0; n < 100; ++n) {
    WriteAll(dir / (".ksspack-" + pid + "-" + std::to_string(n) + ".tmp"), "taken");
  }
  for (int n = 0; n < 10; ++n) {
    WriteAll(dir / (".ksspack-00000000000" + std::to_string(n) + ".tmp"), "taken");
  }
  platform::OutputRun run;
  platform::PendingOutput out;
  ASSERT_TRUE(platform::BeginOutput(dir / "OUT.KSS", &run, &out));
  platform::WriteOutput(&out, "new", 3);
  EXPECT_TRUE(Commit(&out));
  EXPECT_EQ(ReadAll(dir / "OUT.KSS"), "new");
  EXPECT_EQ(TempFilesIn(dir.path), 110);
  EXPECT_EQ(ReadAll(dir / (".ksspack-" + pid + "-99.tmp")), "taken");
  EXPECT_EQ(ReadAll(dir / ".ksspack-000000000009.tmp"), "taken");
}

// A name drawn that a stale file already has is a retry: the stale file
// keeps its bytes and nothing of it is held or removed later.
TEST(Win32OutputTest, TemporaryNameAlreadyTakenStaysUntouched) {
  TempFolder dir;
  const std::string stale = dir / ".ksspack-000000000000.tmp";
  WriteAll(stale, "stale bytes");
  platform::OutputRun run;
  platform::PendingOutput out;
  out.finalPath = dir / "OUT.KSS";
  EXPECT_EQ(platform::CreateTemporaryOutput(stale, &out), platform::TemporaryTry::kTaken);
  EXPECT_EQ(out.handle, platform::kNoHandle);
  EXPECT_TRUE(out.tempName.empty());
  platform::AbandonOutput(&out);
  EXPECT_EQ(ReadAll(stale), "stale bytes");

  const std::string fresh = dir / ".ksspack-000000000001.tmp";
  ASSERT_EQ(platform::CreateTemporaryOutput(fresh, &out), platform::TemporaryTry::kMade);
  EXPECT_NE(out.handle, platform::kNoHandle);
  EXPECT_EQ(out.tempName, fresh);
  platform::AbandonOutput(&out);
  EXPECT_EQ(TempFilesIn(dir.path), 1);
  EXPECT_EQ(ReadAll(stale), "stale bytes");
  EXPECT_EQ(platform::CreateTemporaryOutput(dir / "NO_FOLDER/.ksspack-1.tmp", &out),
            platform::TemporaryTry::kFailed);
}

// Taken names are retried, whatever way the system says so; every other
// failure ends the tries.
TEST(Win32OutputTest, ErrorsOfATakenNameAreRetries) {
  using platform::TemporaryTry;
  const struct {
    DWORD error;
    TemporaryTry result;
  } cases[] = {
      {ERROR_FILE_EXISTS, TemporaryTry::kTaken},
      {ERROR_ALREADY_EXISTS, TemporaryTry::kTaken},
      {ERROR_ACCESS_DENIED, TemporaryTry::kTaken},
      {ERROR_PATH_NOT_FOUND, TemporaryTry::kFailed},
      {ERROR_SHARING_VIOLATION, TemporaryTry::kFailed},
      {ERROR_DISK_FULL, TemporaryTry::kFailed},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::TemporaryTryAfter(c.error), c.result) << c.error;
}

// A name whose file is being deleted (deleted while another handle still
// holds it open) is refused as access denied: taken too, a retry, never
// the end of the tries.
TEST(Win32OutputTest, NameOfAFileBeingDeletedIsTaken) {
  TempFolder dir;
  const std::string dying = dir / ".ksspack-000000000002.tmp";
  const std::wstring wide(dying.begin(), dying.end());
  HANDLE holder = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(DeleteFileW(wide.c_str()));
  platform::PendingOutput out;
  const HANDLE probe = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD error = GetLastError();
  if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
  if (probe == INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED) {
    EXPECT_EQ(platform::CreateTemporaryOutput(dying, &out), platform::TemporaryTry::kTaken);
    EXPECT_EQ(out.handle, platform::kNoHandle);
  }
  CloseHandle(holder);
  if (probe != INVALID_HANDLE_VALUE || error != ERROR_ACCESS_DENIED) {
    GTEST_SKIP() << "this system shows no pending delete (error " << error << ")";
  }
}

// The rename's buffer: the name's length in bytes (the system reads that
// many; Wine reads up to the zero instead, so only the buffer shows it),
// the name with its zero inside the buffer, the older file replaced only
// where the commit allows it.
TEST(Win32OutputTest, RenameInfoCountsTheNameInBytes) {
  for (const std::wstring& name :
       {std::wstring(L"C:\\music\\TUNE.KSS"),
        std::wstring(L"\\\\?\\C:\\") + std::wstring(300, L'x'), std::wstring(L"\u8868.KSS")}) {
    for (platform::OlderFile older : {platform::OlderFile::kKeep, platform::OlderFile::kReplace}) {
      const std::vector<unsigned char> buffer = platform::RenameInfoFor(name, older);
      const auto* info = reinterpret_cast<const FILE_RENAME_INFO*>(buffer.data());
      const std::size_t name_at = offsetof(FILE_RENAME_INFO, FileName);
      ASSERT_GE(buffer.size(), name_at + (name.size() + 1) * sizeof(wchar_t));
      EXPECT_EQ(info->FileNameLength, name.size() * sizeof(wchar_t));
      EXPECT_EQ(std::wstring(info->FileName, name.size()), name);
      EXPECT_EQ(info->FileName[name.size()], L'\0');
      EXPECT_EQ(info->ReplaceIfExists != FALSE, older == platform::OlderFile::kReplace);
      EXPECT_EQ(info->RootDirectory, nullptr);
    }
  }
}

}  // namespace
