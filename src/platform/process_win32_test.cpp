// SPDX-License-Identifier: MIT
// What only the Windows program shows of its process: its own path, the
// command-line splitting, the code page in which paths are read and the
// user locale's case mapping of option names.
#include "platform/process_win32.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/path_rules.h"
#include "platform/process.h"
#include "platform/wide_path_win32.h"
#include "test_files.h"

namespace {

struct ByteRange {
  int first;
  int last;
};

// A lead-byte set from its ranges.
std::array<bool, 256> LeadSet(const std::vector<ByteRange>& ranges) {
  std::array<bool, 256> lead{};
  for (const ByteRange& range : ranges) {
    for (int b = range.first; b <= range.last; ++b) lead[b] = true;
  }
  return lead;
}

const std::array<bool, 256> kNoLeadBytes{};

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
      {"p C:\\MUSIC\\\\TUNE.MBM \\\\server\\share",
       {"p", "C:\\MUSIC\\\\TUNE.MBM", "\\\\server\\share"}},
      {"p C:\\MUSIC\\", {"p", "C:\\MUSIC\\"}},
      {"p \"C:\\MY MUSIC\\\\\" X", {"p", "C:\\MY MUSIC\\\" X"}},
      // An empty stretch alone is an empty argument; inside a word nothing.
      {"p \"\" x\"\" \"\"", {"p", "", "x", ""}},
      // Wildcards are words like any other.
      {"p *.MBM SONG?.MBM", {"p", "*.MBM", "SONG?.MBM"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::SplitCommandLine(c.line, kNoLeadBytes), c.words) << c.line;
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
    EXPECT_EQ(platform::SplitCommandLine(c.line, ShiftJisLeadBytes()), c.words) << c.line;
  }
  // The same bytes in a single-byte code page.
  EXPECT_EQ(platform::SplitCommandLine("p \x95\\\"a b\"", kNoLeadBytes),
            (std::vector<std::string>{"p", "\x95\"a", "b"}));
}

TEST(Win32CodePageTest, LeadBytesFromTheCodePagesRanges) {
  struct Case {
    unsigned code_page;
    std::array<bool, 256> lead;
  };
  const Case cases[] = {
      {932, ShiftJisLeadBytes()},
      {936, LeadSet({{0x81, 0xFE}})},
      {1252, kNoLeadBytes},
      {0, kNoLeadBytes},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::LeadBytesOfCodePage(c.code_page), c.lead) << c.code_page;
  }
}

TEST(Win32CodePageTest, CodePageDecidesTheFolderPart) {
  // 0x95 0x5C: one character in code page 932, a folder 0x95 in 1252.
  const std::string yen_path = "\x95\x5C.MBM";
  struct Case {
    unsigned code_page;
    std::size_t first_character;
    std::size_t folder_part;
  };
  const Case cases[] = {{932, 2, 0}, {1252, 1, 2}};
  for (const Case& c : cases) {
    platform::PathRules rules =
        platform::WindowsPathRules(platform::LeadBytesOfCodePage(c.code_page));
    EXPECT_EQ(platform::CharacterLength(rules, yen_path, 0), c.first_character) << c.code_page;
    EXPECT_EQ(platform::FolderPartLength(rules, yen_path), c.folder_part) << c.code_page;
  }
}

// The wide form of `path` as the given code page reads it.
std::wstring Converted(UINT code_page, const std::string& path) {
  std::wstring wide(path.size(), L'\0');
  int length = MultiByteToWideChar(code_page, 0, path.data(), static_cast<int>(path.size()),
                                   &wide[0], static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return wide;
}

// Paths are read in the code page of the file functions, whatever the
// user's locale: the ANSI one, or the OEM one once the program's file
// functions are switched to it.
TEST(Win32CodePageTest, PathsFollowTheFileFunctionsCodePage) {
  const std::string path = "\x82\x95\x5C\xE9.MBM";
  struct Case {
    bool oem;
    UINT code_page;
  };
  const Case cases[] = {{false, GetACP()}, {true, GetOEMCP()}, {false, GetACP()}};
  for (const Case& c : cases) {
    if (c.oem) {
      SetFileApisToOEM();
    } else {
      SetFileApisToANSI();
    }
    EXPECT_EQ(platform::FileCodePage(), c.code_page) << c.oem;
    EXPECT_EQ(platform::SystemPathRules().leadBytes, platform::LeadBytesOfCodePage(c.code_page))
        << c.oem;
    EXPECT_EQ(platform::WidePath(path), Converted(c.code_page, path)) << c.oem;
  }
  SetFileApisToANSI();
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(platform::SystemPathRules().leadBytes[byte],
              IsDBCSLeadByte(static_cast<BYTE>(byte)) != 0)
        << byte;
  }
}

// The byte functions take a path of up to MAX_PATH - 1 characters: so far
// the wide path is the same; from MAX_PATH on it is made full and given
// the \\?\ prefix (\\?\UNC\ for a share), which lifts the limit. Wine
// does not enforce the limit, so only the paths themselves show it.
TEST(Win32WidePathTest, PrefixFromMaxPathCharactersOn) {
  auto wide = [](const std::string& s) { return std::wstring(s.begin(), s.end()); };
  wchar_t folder[MAX_PATH * 4];
  DWORD folder_length = GetCurrentDirectoryW(MAX_PATH * 4, folder);
  ASSERT_GT(folder_length, 0u);
  std::wstring current(folder, folder_length);
  if (current.back() != L'\\') current += L'\\';
  struct Case {
    std::string start;  // filled with 'x' up to the length
    std::size_t length;
    std::wstring prefix;  // empty: the path unchanged
    std::wstring full_start;
  };
  const Case cases[] = {
      {"C:\\", MAX_PATH - 1, L"", L""},
      {"C:\\", MAX_PATH, L"\\\\?\\", L"C:\\"},
      {"\\\\server\\share\\", MAX_PATH - 1, L"", L""},
      {"\\\\server\\share\\", MAX_PATH, L"\\\\?\\UNC\\", L"server\\share\\"},
      {"", MAX_PATH - 1, L"", L""},
      {"", MAX_PATH, L"\\\\?\\", current},
  };
  for (const Case& c : cases) {
    std::string path = c.start + std::string(c.length - c.start.size() - 4, 'x') + ".MBM";
    ASSERT_EQ(path.size(), c.length);
    std::wstring got = platform::WidePath(path);
    if (c.prefix.empty()) {
      EXPECT_EQ(got, wide(path)) << c.length << " " << c.start;
    } else {
      std::wstring rest = wide(path.substr(c.start.size()));
      EXPECT_EQ(got, c.prefix + c.full_start + rest) << c.length << " " << c.start;
    }
  }
  // A path that has the prefix already stays as it is.
  std::string prefixed = "\\\\?\\C:\\" + std::string(MAX_PATH, 'x');
  EXPECT_EQ(platform::WidePath(prefixed), wide(prefixed));
}

TEST(Win32NamesTest, BackslashSlashAndColonSeparate) {
  platform::PathRules rules = platform::SystemPathRules();
  for (int byte = 0; byte < 256; ++byte) {
    bool separator = byte == '\\' || byte == '/' || byte == ':';
    EXPECT_EQ(platform::IsSeparator(rules, static_cast<char>(byte)), separator) << byte;
  }
  EXPECT_EQ(platform::FolderPartLength(rules, "Intro: part 1.MBM"), 6u);
  EXPECT_EQ(platform::FolderPartLength(rules, "A.B:TUNE"), 4u);
}

std::array<unsigned char, 256> UpperOf(LCID lcid, bool* ok) {
  std::array<unsigned char, 256> upper{};
  *ok = platform::LocaleUpperCase(lcid, &upper);
  return upper;
}

TEST(Win32LocaleTest, UpperCaseFollowsTheLocale) {
  bool ok = false;
  std::array<unsigned char, 256> upper = UpperOf(kEnglishUs, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(platform::DefaultAnsiCodePage(kEnglishUs), 1252u);
  EXPECT_EQ(upper['d'], 'D');
  EXPECT_EQ(upper['s'], 'S');
  EXPECT_EQ(upper['D'], 'D');
  // e acute to E acute in code page 1252: the locale's mapping, not ASCII.
  EXPECT_EQ(upper[0xE9], 0xC9);

  upper = UpperOf(kJapanese, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(platform::DefaultAnsiCodePage(kJapanese), 932u);
  EXPECT_EQ(upper['d'], 'D');
  EXPECT_EQ(upper['s'], 'S');
  // A lead byte is no character by itself and keeps its value.
  EXPECT_EQ(upper[0x95], 0x95);
}

TEST(Win32LocaleTest, LocaleWithoutCodePageGivesAscii) {
  // A locale identifier that names no locale.
  bool ok = true;
  std::array<unsigned char, 256> upper = UpperOf(0x7C7C, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(platform::DefaultAnsiCodePage(0x7C7C), 0u);
  for (int byte = 0; byte < 256; ++byte) {
    int ascii = byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte;
    EXPECT_EQ(upper[byte], ascii) << byte;
  }
}

// The selection takes the user's locale for option names and leaves the
// reading of paths to the file functions' code page.
TEST(Win32LocaleTest, SelectionTakesTheUsersLocaleForOptionNames) {
  const LCID saved = GetThreadLocale();
  platform::PathRules before = platform::SystemPathRules();
  platform::SelectUserLocale();
  const LCID user = GetUserDefaultLCID();
  EXPECT_EQ(GetThreadLocale(), user);
  bool ok = false;
  std::array<unsigned char, 256> upper = UpperOf(user, &ok);
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(platform::UpperCase(static_cast<unsigned char>(byte)), upper[byte]) << byte;
  }
  EXPECT_EQ(platform::SystemPathRules().leadBytes, before.leadBytes);
  SetThreadLocale(saved);
  std::setlocale(LC_CTYPE, "C");
}

TEST(Win32LocaleTest, NoWhiteSpaceAboveAsciiInCodePage1252) {
  // The C runtime of code page 1252 counts the no-break space 0xA0 (and
  // 0x85) as white space; an option value never skips them.
  ASSERT_NE(std::setlocale(LC_CTYPE, ".1252"), nullptr);
  for (int byte = 0x80; byte < 256; ++byte) {
    EXPECT_FALSE(platform::IsSpace(static_cast<unsigned char>(byte))) << byte;
  }
  for (unsigned char blank : {' ', '\t', '\n', '\r', '\v', '\f'}) {
    EXPECT_TRUE(platform::IsSpace(blank)) << static_cast<int>(blank);
  }
  std::setlocale(LC_CTYPE, "C");
}

}  // namespace
