// SPDX-License-Identifier: MIT
#include "front/messages.h"

#include <gtest/gtest.h>

namespace {

TEST(MessagesTest, ReportWording) {
  EXPECT_EQ(ReportText({SongProblem::kLoadError, "d/TUNE.MBM"}), "load error(d/TUNE.MBM).\n");
  EXPECT_EQ(ReportText({SongProblem::kFormatError, "FF.MBM"}), "format error(FF.MBM).\n");
  EXPECT_EQ(ReportText({SongProblem::kLoadError, ""}), "load error().\n");
}

// A name from a song's kit field or a file name cannot drive the terminal
// or forge a message line; multibyte names stay readable.
TEST(MessagesTest, ControlBytesOfNamesAreShownAsQuestionMarks) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"\x1B[2J\x1B[H.MBK", "?[2J?[H.MBK"},
      {"x).\nload error(y.MBM", "x).?load error(y.MBM"},
      {std::string("a\0b\x1F\x7F", 5), "a?b??"},
      {"\t\r", "??"},
      {" ~\x80\xFF", " ~\x80\xFF"},
      {"\x83\x4D\x83\x5E.MBK", "\x83\x4D\x83\x5E.MBK"},  // Shift-JIS
      {"\xE3\x82\xAE.MBK", "\xE3\x82\xAE.MBK"},          // UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownName(c.name), c.shown) << c.name;
    EXPECT_EQ(ReportText({SongProblem::kLoadError, c.name}), "load error(" + c.shown + ").\n");
  }
  EXPECT_EQ(UsageText("/bin/\x1B]0;x\x07ksspack").substr(0, 26), "Usage: /bin/?]0;x?ksspack ");
}

// A run shows a name without its locale only where no locale could show
// it otherwise: printable ASCII alone.
TEST(MessagesTest, OnlyPrintableAsciiIsShownAlikeInEveryLocale) {
  const struct {
    std::string name;
    bool alike;
  } cases[] = {
      {"", true},
      {"songs/TUNE.MBM", true},
      {" !~", true},
      {"a\x1F"
       "b",
       false},
      {"\x7F", false},
      {"TUNE\x80", false},
      {"caf\xC3\xA9", false},
      {"\t", false},
      {std::string("a\0", 2), false},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownAlikeInEveryLocale(c.name), c.alike) << c.name;
}

}  // namespace
