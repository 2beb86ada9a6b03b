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

#include "platform/input.h"
#include "platform/process.h"
#include "platform/wide_path_win32.h"
#include "portable/path_rules.h"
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

// The drivers beside the program are reached by its UTF-16 path: a folder
// that the code page cannot name (shown with '?'), or one whose best fit
// would name another folder (fullwidth kss and kss), is found as it is,
// after a backslash or a slash.
TEST(Win32ProgramPathTest, FilesBesideTheProgramByItsWidePath) {
  TempFolder dir;
  const std::wstring root = platform::WidePath(dir.path);
  const std::wstring folders[] = {L"kss", L"\uFF4B\uFF53\uFF53",
                                  L"\u0414\u043C\u0438\u0442\u0440\u0438\u0439"};
  for (const std::wstring& folder : folders) {
    ASSERT_TRUE(CreateDirectoryW((root + folder).c_str(), nullptr));
    HANDLE file = CreateFileW((root + folder + L"\\MBDRV.BIN").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string text = platform::NarrowPath(folder, CP_UTF8);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
  }
  for (const std::wstring& folder : folders) {
    for (const wchar_t* separator : {L"\\", L"/"}) {
      const std::wstring exe = root + folder + separator + L"ksspack.exe";
      platform::ProgramFile program{platform::NarrowPath(exe, 1252),
                                    std::u16string(exe.begin(), exe.end())};
      platform::InputFile file;
      ASSERT_TRUE(platform::OpenBesideProgram(program, "mbdrv.bin", nullptr, &file))
          << program.path;
      char text[64] = {0};
      std::size_t got = platform::ReadInput(&file, text, sizeof text - 1);
      EXPECT_EQ(std::string(text, got), platform::NarrowPath(folder, CP_UTF8)) << program.path;
      EXPECT_FALSE(platform::OpenBesideProgram(program, "MBR143.001", nullptr, &file));
    }
  }
}

// The wide form of `text` as the given code page reads it.
std::wstring Converted(UINT code_page, const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  int length = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()),
                                   &wide[0], static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return wide;
}

// The words of the UTF-16 command line put in a code page: a character
// that has no exact form there is '?', never a look-alike ("best fit"
// would make the fullwidth quote U+FF02 a quote, the fullwidth backslash
// U+FF3C a backslash, the fullwidth digits ASCII digits, L stroke an L).
TEST(Win32CommandLineTest, WordsKeepTheirBoundsInEveryCodePage) {
  struct Case {
    unsigned code_page;
    std::wstring line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {1252, L"p \"x\uFF02 \uFF02..\uFF3Cvictim\uFF3CTUNE.MBM\"", {"p", "x? ?..?victim?TUNE.MBM"}},
      {1252, L"p \"a\uFF02 -d 3 \uFF02b.MBM\"", {"p", "a? -d 3 ?b.MBM"}},
      {1252, L"p -s \uFF15\uFF10", {"p", "-s", "??"}},
      {1252,
       L"p Caf\u00E9 \u0141ukasz \u0414\u043C\u0438\u0442\u0440\u0438\u0439\\x",
       {"p", "Caf\xE9", "?ukasz", "???????\\x"}},
      // A character beyond the first plane is one '?', a lone surrogate too.
      {1252, L"p \U0001F3B5.MBM a\xD800z \u2022", {"p", "?.MBM", "a?z", "\x95"}},
      // Shift-JIS holds the fullwidth letters and the kanji; the second
      // byte 0x5C of the kanji is no backslash of the line.
      {932,
       L"p \uFF4B\u8868\"a b\"",
       {"p",
        "\x82\x8B\x95\x5C"
        "a b"}},
      // Shift-JIS has no yen sign, overline or division slash of their
      // own: best fit would make them '\\', '~' and '/'.
      {932, L"p a\u00A5b \u203E \u2215x \xD800", {"p", "a?b", "?", "?x", "?"}},
      {65001, L"p Caf\u00E9 a\xDC00z", {"p", "Caf\xC3\xA9", "a?z"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::CommandLineWords(c.line, c.code_page), c.words) << c.code_page;
  }
}

// The lines that the byte splitter took with lead bytes give the same
// words from their UTF-16 form.
TEST(Win32CommandLineTest, TakesDoubleByteCharactersWhole) {
  struct Case {
    unsigned code_page;
    std::string line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {932, "p \x95\\\"a b\"", {"p", "\x95\\a b"}},
      {932, "\"C:\\\x95\\\\ksspack.exe\" \x95\\\\\"", {"C:\\\x95\\\\ksspack.exe", "\x95\\\""}},
      // The same bytes in a single-byte code page.
      {1252, "p \x95\\\"a b\"", {"p", "\x95\"a", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::CommandLineWords(Converted(c.code_page, c.line), c.code_page), c.words)
        << c.line;
  }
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
    const char* folder_part;
  };
  const Case cases[] = {{932, 2, ""}, {1252, 1, "\x95\x5C"}};
  for (const Case& c : cases) {
    platform::PathRules rules =
        platform::WindowsPathRules(platform::LeadBytesOfCodePage(c.code_page));
    EXPECT_EQ(platform::CharacterLength(rules, yen_path, 0), c.first_character) << c.code_page;
    EXPECT_EQ(platform::DirectoryPrefix(rules, yen_path), c.folder_part) << c.code_page;
  }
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
  EXPECT_EQ(platform::DirectoryPrefix(rules, "Intro: part 1.MBM"), "Intro:");
  EXPECT_EQ(platform::DirectoryPrefix(rules, "A.B:TUNE"), "A.B:");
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

  // One byte is another letter in each locale's code page: l stroke in
  // Polish 1250, short u in Russian 1251, superscript three in 1252.
  const LCID kPolish = 0x0415;
  const LCID kRussian = 0x0419;
  struct Case {
    LCID lcid;
    unsigned char byte;
    unsigned char upper;
  };
  const Case cases[] = {
      {kPolish, 0xB3, 0xA3},    {kRussian, 0xA2, 0xA1}, {kEnglishUs, 0xB3, 0xB3},
      {kEnglishUs, 0xA2, 0xA2}, {kRussian, 0xE0, 0xC0},
  };
  for (const Case& c : cases) {
    upper = UpperOf(c.lcid, &ok);
    ASSERT_TRUE(ok) << c.lcid;
    EXPECT_EQ(upper[c.byte], c.upper) << c.lcid << " " << static_cast<int>(c.byte);
  }
}

// An upper case that the locale's code page lacks leaves the byte as it
// is, never its best fit: f with hook (0x83) in Hebrew code page 1255,
// c cedilla and e acute (0xE7, 0xE9) in Arabic 1256, whose capitals it
// lacks, are no C, E or F.
TEST(Win32LocaleTest, UpperCaseWithoutExactFormStays) {
  const LCID kHebrew = 0x040D;
  const LCID kArabic = 0x0401;
  struct Case {
    LCID lcid;
    unsigned char byte;
    unsigned char upper;
  };
  const Case cases[] = {
      {kHebrew, 0x83, 0x83}, {kArabic, 0x83, 0x83}, {kArabic, 0xE7, 0xE7},
      {kArabic, 0xE9, 0xE9}, {kArabic, 'd', 'D'},   {kArabic, 's', 'S'},
  };
  for (const Case& c : cases) {
    bool ok = false;
    std::array<unsigned char, 256> upper = UpperOf(c.lcid, &ok);
    ASSERT_TRUE(ok) << c.lcid;
    EXPECT_EQ(upper[c.byte], c.upper) << c.lcid << " " << static_cast<int>(c.byte);
  }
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

}  // namespace
