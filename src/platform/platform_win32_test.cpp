// SPDX-License-Identifier: MIT
// What only the Windows program shows: its own path, the command-line
// splitting, the locale's code page and case mapping, and the file
// functions on a case-blind file system.
#include "platform/platform_win32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <windows.h>

#include "convert/file_names.h"
#include "front/options.h"
#include "platform/platform.h"
#include "test_files.h"

namespace {

struct ByteRange {
  int first;
  int last;
};

// A lead-byte set from its ranges.
std::vector<bool> LeadSet(const std::vector<ByteRange>& ranges) {
  std::vector<bool> lead(256, false);
  for (const ByteRange& range : ranges) {
    for (int b = range.first; b <= range.last; ++b) lead[b] = true;
  }
  return lead;
}

// Shift-JIS, code page 932.
const std::vector<ByteRange> kShiftJis = {{0x81, 0x9F}, {0xE0, 0xFC}};

const LCID kJapanese = 0x0411;
const LCID kEnglishUs = 0x0409;

TEST(Win32ProgramPathTest, IsTheFullPathOfTheRunningFile) {
  std::string path = platform::OwnProgramPath("relative\\name.exe");
  ASSERT_GE(path.size(), 3u);
  // A drive and its root, or a UNC path.
  bool full = (path[1] == ':' && path[2] == '\\') || path.compare(0, 2, "\\\\") == 0;
  EXPECT_TRUE(full) << path;
  EXPECT_EQ(path.substr(path.size() - 17), "ksspack_tests.exe") << path;
  EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << path;
}

TEST(Win32CommandLineTest, SplitsByTheProgramsOwnRules) {
  struct Case {
    const char* line;
    std::vector<std::string> words;  // the program's word first
  };
  const Case cases[] = {
      {"ksspack.exe", {"ksspack.exe"}},
      {"ksspack.exe   -d\t1  SONG.MBM ", {"ksspack.exe", "-d", "1", "SONG.MBM"}},
      {"\"C:\\Program Files\\ksspack.exe\" A", {"C:\\Program Files\\ksspack.exe", "A"}},
      // A backslash never escapes in the program's word.
      {"\"C:\\odd\\\"x A", {"C:\\odd\\x", "A"}},
      {"p \"my song.MBM\"", {"p", "my song.MBM"}},
      // Quoted stretches inside a word: only the quotes are dropped.
      {"p a\"b c\"d e", {"p", "ab cd", "e"}},
      {"p \"a\"\"b\"", {"p", "ab"}},
      // A stretch without its closing quote runs to the end of the line.
      {"p \"open stretch  ", {"p", "open stretch  "}},
      // Backslash before a quote: a literal quote, inside or outside.
      {"p \\\"x\\\" \"in \\\" side\"", {"p", "\"x\"", "in \" side"}},
      // Every other backslash is passed on as it is, doubled ones too.
      {"p C:\\MUSIC\\\\TUNE.MBM \\\\server\\share", {"p", "C:\\MUSIC\\\\TUNE.MBM", "\\\\server\\share"}},
      {"p C:\\MUSIC\\", {"p", "C:\\MUSIC\\"}},
      {"p \"C:\\MY MUSIC\\\\\" X", {"p", "C:\\MY MUSIC\\\" X"}},
      // An empty stretch alone is an empty argument; inside a word nothing.
      {"p \"\" x\"\" \"\"", {"p", "", "x", ""}},
      // Wildcards are words like any other.
      {"p *.MBM SONG?.MBM", {"p", "*.MBM", "SONG?.MBM"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::SplitCommandLine(c.line, std::vector<bool>()), c.words) << c.line;
  }
}

TEST(Win32CommandLineTest, TakesDoubleByteCharactersWhole) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  };
  // After the lead byte 0x95 of code page 932, a backslash, a blank or a
  // double quote is the second byte of a character, nothing more.
  const Case cases[] = {
      {"p \x95\\\"a b\"", {"p", "\x95\\a b"}},
      {"p \x95 y z", {"p", "\x95 y", "z"}},
      {"p \"\x95\" z\"", {"p", "\x95\" z"}},
      {"p \x95", {"p", "\x95"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::SplitCommandLine(c.line, LeadSet(kShiftJis)), c.words) << c.line;
  }
  // The same bytes in a single-byte code page.
  EXPECT_EQ(platform::SplitCommandLine("p \x95\\\"a b\"", std::vector<bool>()),
            (std::vector<std::string>{"p", "\x95\"a", "b"}));
}

TEST(Win32CodePageTest, LeadBytesFromTheCodePagesRanges) {
  struct Case {
    unsigned code_page;
    std::vector<ByteRange> lead;
  };
  const Case cases[] = {
      {932, kShiftJis},
      {936, {{0x81, 0xFE}}},
      {1252, {}},
      {0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::LeadBytesOfCodePage(c.code_page), LeadSet(c.lead)) << c.code_page;
  }
}

class Win32LocaleTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = GetThreadLocale(); }
  void TearDown() override {
    SetThreadLocale(saved_);
    platform::ResetLocaleSelection();
  }
  LCID saved_ = 0;
};

TEST_F(Win32LocaleTest, CodePageDecidesTheDirectoryPart) {
  const std::string yen_path = "\x95\x5C.MBM";
  ASSERT_TRUE(platform::SelectLocale(kJapanese));
  EXPECT_EQ(platform::SelectedCodePage(), 932u);
  EXPECT_EQ(GetThreadLocale(), kJapanese);
  EXPECT_TRUE(platform::IsLeadByte(0x95));
  EXPECT_FALSE(platform::IsLeadByte(0x5C));
  EXPECT_EQ(DirectoryPrefix(yen_path), "");
  EXPECT_EQ(StripExtension(yen_path), "\x95\x5C");

  ASSERT_TRUE(platform::SelectLocale(kEnglishUs));
  EXPECT_EQ(platform::SelectedCodePage(), 1252u);
  EXPECT_FALSE(platform::IsLeadByte(0x95));
  EXPECT_EQ(DirectoryPrefix(yen_path), "\x95\x5C");
  EXPECT_EQ(StripExtension(yen_path), "\x95\x5C");
}

TEST_F(Win32LocaleTest, UpperCaseFollowsTheLocale) {
  ASSERT_TRUE(platform::SelectLocale(kEnglishUs));
  EXPECT_EQ(platform::UpperCase('d'), 'D');
  EXPECT_EQ(platform::UpperCase('s'), 'S');
  EXPECT_EQ(platform::UpperCase('D'), 'D');
  // e acute to E acute in code page 1252: the locale's mapping, not ASCII.
  EXPECT_EQ(platform::UpperCase(0xE9), 0xC9);
  EXPECT_TRUE(IsOptionName("-D", "-d"));
  EXPECT_TRUE(IsOptionName("-S", "-s"));

  ASSERT_TRUE(platform::SelectLocale(kJapanese));
  EXPECT_TRUE(IsOptionName("-D", "-d"));
  EXPECT_TRUE(IsOptionName("-S", "-s"));
  // A lead byte is no character by itself and keeps its value.
  EXPECT_EQ(platform::UpperCase(0x95), 0x95);
}

TEST_F(Win32LocaleTest, NoWhiteSpaceAboveAsciiInCodePage1252) {
  // The C runtime of code page 1252 counts the no-break space 0xA0 (and
  // 0x85) as white space; an option value never skips them.
  ASSERT_TRUE(platform::SelectLocale(kEnglishUs));
  for (int byte = 0x80; byte < 256; ++byte) {
    EXPECT_FALSE(platform::IsSpace(static_cast<unsigned char>(byte))) << byte;
  }
  EXPECT_EQ(DecimalValue("\xA0" "3"), 0);
  EXPECT_EQ(DecimalValue(" \xA0" "50"), 0);
  EXPECT_EQ(DecimalValue(" \t3"), 3);
}

TEST(Win32NamesTest, BackslashSlashAndColonSeparate) {
  EXPECT_STREQ(platform::SystemSeparators(), "\\/:");
  for (int byte = 0; byte < 256; ++byte) {
    bool separator = byte == '\\' || byte == '/' || byte == ':';
    EXPECT_EQ(platform::IsSeparator(static_cast<unsigned char>(byte)), separator) << byte;
  }
  EXPECT_EQ(DirectoryPrefix("Intro: part 1.MBM"), "Intro:");
  EXPECT_EQ(StripExtension("A.B:TUNE"), "A.B:TUNE");
}

TEST_F(Win32LocaleTest, FailedSelectionLeavesAsciiAndTheSystemCodePage) {
  // A locale identifier that names no locale.
  EXPECT_FALSE(platform::SelectLocale(0x7C7C));
  EXPECT_EQ(platform::SelectedCodePage(), GetACP());
  EXPECT_EQ(platform::UpperCase('d'), 'D');
  EXPECT_EQ(platform::UpperCase(0xE9), 0xE9);
  EXPECT_EQ(platform::IsLeadByte(0x95), IsDBCSLeadByte(0x95) != 0);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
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

TEST(Win32FilesTest, LetterCaseNeverMattersAndFoldersAreRefused) {
  TempFolder dir;
  WriteAll(dir / "TUNE.MBM", "song");
  CreateDirectoryA((dir / "SUB.MBM").c_str(), nullptr);
  for (bool any_case : {false, true}) {
    std::FILE* file = platform::OpenForReading(dir / "tune.mbm", any_case);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(platform::OpenForReading(dir / "SUB.MBM", any_case), nullptr);
    EXPECT_EQ(platform::OpenForReading(dir / "NONE.MBM", any_case), nullptr);
  }
  // Different spellings and separators reach one file.
  std::string back = dir.path;
  for (char& c : back) {
    if (c == '/') c = '\\';
  }
  EXPECT_TRUE(platform::IsSameFile(dir / "TUNE.MBM", back + "Tune.Mbm"));
  WriteAll(dir / "TUNE.KSS", "other");
  EXPECT_FALSE(platform::IsSameFile(dir / "TUNE.MBM", dir / "TUNE.KSS"));
  EXPECT_FALSE(platform::IsSameFile(dir / "TUNE.MBM", dir / "NONE.KSS"));
}

TEST(Win32FilesTest, MeasuresFilesOverFourGigabytes) {
  TempFolder dir;
  const LONGLONG size = 0x140000123LL;
  HANDLE file = CreateFileA((dir / "BIG.MBM").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER end;
  end.QuadPart = size;
  bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  if (!sized) GTEST_SKIP() << "no room for a large (sparse) file here";
  std::FILE* in = platform::OpenForReading(dir / "BIG.MBM", false);
  ASSERT_NE(in, nullptr);
  std::uint64_t measured = 0;
  EXPECT_TRUE(platform::MeasureFile(in, &measured));
  EXPECT_EQ(measured, static_cast<std::uint64_t>(size));
  // Back at the start after measuring.
  EXPECT_EQ(_ftelli64(in), 0);
  std::fclose(in);
}

TEST(Win32FilesTest, OutputIsWrittenBesideItsFinalNameAndReplacesIt) {
  TempFolder dir;
  CreateDirectoryA((dir / "sub").c_str(), nullptr);
  // Backslash and slash both separate, as Windows reads them.
  for (const std::string& final_path : {dir / "sub\\OUT.KSS", dir / "sub/OLD.KSS"}) {
    WriteAll(dir / "sub/OLD.KSS", "older");
    platform::PendingOutput out;
    ASSERT_TRUE(platform::BeginOutput(final_path, &out)) << final_path;
    EXPECT_EQ(TempFilesIn(dir / "sub/"), 1) << final_path;
    EXPECT_EQ(TempFilesIn(dir.path), 0) << final_path;
    platform::WriteOutput(&out, "new ", 4);
    platform::WriteOutput(&out, "bytes", 5);
    EXPECT_TRUE(platform::CommitOutput(&out)) << final_path;
    EXPECT_EQ(ReadAll(final_path), "new bytes");
    EXPECT_EQ(TempFilesIn(dir / "sub/"), 0);
  }
}

TEST(Win32FilesTest, FailedOrAbandonedOutputLeavesNoTrace) {
  TempFolder dir;
  CreateDirectoryA((dir / "FOLDER.KSS").c_str(), nullptr);
  platform::PendingOutput out;
  ASSERT_TRUE(platform::BeginOutput(dir / "FOLDER.KSS", &out));
  platform::WriteOutput(&out, "x", 1);
  EXPECT_FALSE(platform::CommitOutput(&out));
  EXPECT_EQ(GetFileAttributesA((dir / "FOLDER.KSS").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));

  WriteAll(dir / "KEEP.KSS", "older");
  ASSERT_TRUE(platform::BeginOutput(dir / "KEEP.KSS", &out));
  platform::WriteOutput(&out, "x", 1);
  platform::AbandonOutput(&out);
  EXPECT_EQ(ReadAll(dir / "KEEP.KSS"), "older");
  EXPECT_EQ(TempFilesIn(dir.path), 0);

  EXPECT_FALSE(platform::BeginOutput(dir / "NO_FOLDER/OUT.KSS", &out));
  EXPECT_EQ(TempFilesIn(dir.path), 0);
}

// An output that goes uncommitted closes its handle, as does a commit.
TEST(Win32FilesTest, EveryOutputClosesItsHandle) {
  TempFolder dir;
  for (bool commit : {false, true}) {
    HANDLE handle = nullptr;
    DWORD flags = 0;
    {
      platform::PendingOutput out;
      ASSERT_TRUE(platform::BeginOutput(dir / "OUT.KSS", &out));
      handle = out.handle;
      ASSERT_TRUE(GetHandleInformation(handle, &flags));
      if (commit) {
        EXPECT_TRUE(platform::CommitOutput(&out));
      }
    }
    EXPECT_FALSE(GetHandleInformation(handle, &flags)) << commit;
  }
}

TEST(Win32FilesTest, ReadOnlyOlderOutputStaysAsItWas) {
  TempFolder dir;
  const std::string path = dir / "LOCKED.KSS";
  WriteAll(path, "older");
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  platform::PendingOutput out;
  EXPECT_FALSE(platform::BeginOutput(path, &out));
  EXPECT_EQ(ReadAll(path), "older");
  EXPECT_EQ(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY,
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(TempFilesIn(dir.path), 0);
  // Writable again, it is replaced.
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(platform::BeginOutput(path, &out));
  platform::WriteOutput(&out, "new", 3);
  EXPECT_TRUE(platform::CommitOutput(&out));
  EXPECT_EQ(ReadAll(path), "new");
}

TEST(Win32FilesTest, StaleTemporaryFilesTakeNoName) {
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
  platform::PendingOutput out;
  ASSERT_TRUE(platform::BeginOutput(dir / "OUT.KSS", &out));
  platform::WriteOutput(&out, "new", 3);
  EXPECT_TRUE(platform::CommitOutput(&out));
  EXPECT_EQ(ReadAll(dir / "OUT.KSS"), "new");
  EXPECT_EQ(TempFilesIn(dir.path), 110);
  EXPECT_EQ(ReadAll(dir / (".ksspack-" + pid + "-99.tmp")), "taken");
  EXPECT_EQ(ReadAll(dir / ".ksspack-000000000009.tmp"), "taken");
}

// Ctrl+C, Ctrl+Break or the console closed while an output is written:
// the console handler runs while the main thread holds the temporary file
// open. It must remove the file and hand the event on, so that the default
// handler ends the process; once the process has closed the file nothing
// of it is left. The handler keeps its lock for good, so it runs in a
// process of its own, which reports what it saw in its exit code.
enum InterruptOutcome {
  kInterruptClean = 0,
  kInterruptNotBegun = 2,
  kInterruptNoTemp = 3,
  kInterruptHandled = 4,
  kInterruptTempLeft = 5,
  kInterruptOlderChanged = 6,
};

int InterruptWhileWriting(const std::string& folder) {
  const std::string path = folder + "KEEP.KSS";
  WriteAll(path, "older");
  platform::PendingOutput out;
  if (!platform::BeginOutput(path, &out)) return kInterruptNotBegun;
  platform::WriteOutput(&out, "partial", 7);
  if (TempFilesIn(folder) != 1) return kInterruptNoTemp;
  if (platform::RemovePendingOnInterrupt(CTRL_C_EVENT) != FALSE) return kInterruptHandled;
  // What the end of the process does with the file.
  CloseHandle(out.handle);
  out.handle = platform::kNoOutputHandle;
  if (TempFilesIn(folder) != 0) return kInterruptTempLeft;
  if (ReadAll(path) != "older") return kInterruptOlderChanged;
  return kInterruptClean;
}

TEST(Win32InterruptDeathTest, ConsoleHandlerRemovesTheOutputBeingWritten) {
  EXPECT_EXIT(
      {
        // The process of its own runs this test afresh: a folder of its own.
        int outcome;
        {
          TempFolder dir;
          outcome = InterruptWhileWriting(dir.path);
        }
        std::exit(outcome);
      },
      ::testing::ExitedWithCode(kInterruptClean), "");
}

}  // namespace
