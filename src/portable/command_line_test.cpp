// SPDX-License-Identifier: MIT
// The splitting of the Windows command line, on every system.
#include "portable/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An ASCII text as UTF-16 code units.
std::u16string Units(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

std::vector<std::u16string> UnitWords(const std::vector<std::string>& words) {
  std::vector<std::u16string> units;
  units.reserve(words.size());
  for (const std::string& word : words) units.push_back(Units(word));
  return units;
}

TEST(CommandLineTest, SplitsByTheProgramsOwnRules) {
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
      {"", {}},
      {" \t ", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::SplitCommandLine(Units(c.line)), UnitWords(c.words)) << c.line;
  }
}

// Fullwidth quotes, backslashes and blanks (U+FF02, U+FF3C, U+3000), the
// no-break space and characters beyond the first plane (a surrogate pair,
// a lone surrogate) are letters of their word: no word becomes more words
// and no quote opens or closes. Nor do characters whose low byte is a
// blank, a tab, a quote or a backslash (U+0120, U+0109, U+0122, U+015C),
// which a splitter that looked at bytes would take for them.
TEST(CommandLineTest, OnlyAsciiQuotesBackslashesAndBlanksCount) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> words;
  };
  const Case cases[] = {
      {u"p \"x\uFF02 \uFF02..\uFF3Cvictim\uFF3CTUNE.MBM\"",
       {u"p", u"x\uFF02 \uFF02..\uFF3Cvictim\uFF3CTUNE.MBM"}},
      {u"p a\uFF02-d\u30003\uFF02b.MBM", {u"p", u"a\uFF02-d\u30003\uFF02b.MBM"}},
      {u"p \uFF3C\"x y\" \uFF3C\uFF02", {u"p", u"\uFF3Cx y", u"\uFF3C\uFF02"}},
      {u"p a\u00A0b\u2003c", {u"p", u"a\u00A0b\u2003c"}},
      {u"p \U0001F3B5.MBM \xD800\" \"x", {u"p", u"\U0001F3B5.MBM", u"\xD800 x"}},
      {u"\"C:\\\uFF4B\uFF53\uFF53\\ksspack.exe\" -s \uFF15\uFF10",
       {u"C:\\\uFF4B\uFF53\uFF53\\ksspack.exe", u"-s", u"\uFF15\uFF10"}},
      {u"p a\u0120b\u0109c \\\u0122 \u015C\"x y\" \u0122",
       {u"p", u"a\u0120b\u0109c", u"\\\u0122", u"\u015Cx y", u"\u0122"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::SplitCommandLine(c.line), c.words);
  }
}

}  // namespace
