// SPDX-License-Identifier: MIT
// Names in messages under the locales of POSIX systems: a character that
// the locale classes as a control shows as one '?', read by the locale's
// multibyte rules, so the same bytes are a control in one locale and
// letters in another.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "front/messages.h"
#include "test_files.h"

namespace {

struct Shown {
  std::string name;
  std::string shown;
};

// Selects `locale` for the character classes for one test, then the C
// locale again.
class LocaleScope {
 public:
  explicit LocaleScope(const std::string& locale)
      : selected_(std::setlocale(LC_CTYPE, locale.c_str()) != nullptr) {}
  ~LocaleScope() {
    std::setlocale(LC_CTYPE, "C");
    unsetenv("LOCPATH");
  }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;
  bool selected() const { return selected_; }

 private:
  bool selected_;
};

// The cases, and printable ASCII, which a run shows without selecting its
// locale: it must read alike in each one.
void ExpectShown(const Shown* cases, std::size_t count, const std::string& locale) {
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(ShownName(cases[i].name), cases[i].shown) << locale << ": " << cases[i].name;
  }
  std::string printable;
  for (char byte = 0x20; byte < 0x7F; ++byte) printable += byte;
  ASSERT_TRUE(ShownAlikeInEveryLocale(printable));
  EXPECT_EQ(ShownName(printable), printable) << locale;
}

// Compiles a locale of the system's sources into a temp folder
// (LOCPATH), selects it and checks the cases under it; skips the test
// when localedef cannot make it.
void ExpectShownInMadeLocale(const std::string& source, const std::string& charmap,
                             const Shown* cases, std::size_t count) {
  TempFolder folder;
  const std::string name = source + "." + charmap;
  std::string command =
      "localedef -c -i " + source + " -f " + charmap + " '" + folder / name + "' >/dev/null 2>&1";
  // localedef warns, with status 1, of a character map that is not ASCII
  // through and through (Shift-JIS); the locale is made all the same.
  if (std::system(command.c_str()) != -1) setenv("LOCPATH", folder.path.c_str(), 1);
  LocaleScope scope(name);
  if (!scope.selected()) GTEST_SKIP() << "no " << name << " locale could be made (localedef)";
  ExpectShown(cases, count, name);
}

TEST(MessagesLocaleTest, UtfEightControlsShowAsOneQuestionMark) {
  LocaleScope scope("C.UTF-8");
  if (!scope.selected()) GTEST_SKIP() << "no C.UTF-8 locale";
  const Shown cases[] = {
      {"\302\2332J.MBK", "?2J.MBK"},            // CSI: clears a screen that honours C1
      {"a\302\205b\302\200\302\237", "a?b??"},  // NEL, and the C1 ends
      {"x\xE2\x80\xA8y\xE2\x80\xA9", "x?y?"},   // line and paragraph separators
      {"\x1B[2J\x7F\t", "?[2J??"},              // C0 controls, DEL
      {"caf\xC3\xA9 \xE8\xA1\xA8.MBK", "caf\xC3\xA9 \xE8\xA1\xA8.MBK"},  // letters stay
      {"\xC2\xA0\xC2\xAD", "\xC2\xA0\xC2\xAD"},  // no-break space, soft hyphen
      {"\x9B[2J", "\x9B[2J"},                    // a lone byte decodes to nothing
      {"\xC2\x1B\xC2", "\xC2?\xC2"},             // cut characters stay, ESC does not
      {"\xE2\x80", "\xE2\x80"},
  };
  ExpectShown(cases, sizeof cases / sizeof cases[0], "C.UTF-8");
  EXPECT_EQ(ReportText({SongProblem::kLoadError, "s/\302\2332J.MBK"}), "load error(s/?2J.MBK).\n");
  EXPECT_EQ(UsageText("/opt/\302\2350;t\302\234ksspack").substr(0, 24), "Usage: /opt/?0;t?ksspack");
}

TEST(MessagesLocaleTest, TheCLocaleKeepsTheByteRule) {
  LocaleScope scope("C");
  ASSERT_TRUE(scope.selected());
  const Shown cases[] = {
      {"\302\2332J", "\302\2332J"},
      {"\x1B[2J\x7F\n", "?[2J??"},
      {"\x80\x9F\xFF", "\x80\x9F\xFF"},
  };
  ExpectShown(cases, sizeof cases / sizeof cases[0], "C");
}

// In Shift-JIS 0x81-0x9F are lead bytes: C2 9B 5B is a katakana and a
// kanji, no control; 95 5C and 83 5C end in the byte of '\'.
TEST(MessagesLocaleTest, ShiftJisNamesStayAsTheyAre) {
  const Shown cases[] = {
      {"\x95\x5C\x83\x5C.MBK", "\x95\x5C\x83\x5C.MBK"},
      {"\xC2\x9B[2J", "\xC2\x9B[2J"},
      {"\x83\x4D\x83\x5E\x81\x5B", "\x83\x4D\x83\x5E\x81\x5B"},
      {"\x81\x1B[2J", "\x81?[2J"},  // a lead byte before ESC begins no character
  };
  ExpectShownInMadeLocale("ja_JP", "SHIFT_JIS", cases, sizeof cases / sizeof cases[0]);
}

// A single-byte locale whose 0x80-0x9F are the C1 controls.
TEST(MessagesLocaleTest, LatinOneControlsAreSingleBytes) {
  const Shown cases[] = {
      {"\2332J\205", "?2J?"},
      {"caf\xE9\xA0", "caf\xE9\xA0"},
  };
  ExpectShownInMadeLocale("en_US", "ISO-8859-1", cases, sizeof cases / sizeof cases[0]);
}

}  // namespace
