// SPDX-License-Identifier: MIT
// Option values in the C runtime of a Windows code page.
#include "front/options.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// The C runtime of code page 1252 counts the no-break space 0xA0 (and
// 0x85) as white space; an option value never skips them.
TEST(OptionsWin32Test, NoWhiteSpaceAboveAsciiInCodePage1252) {
  ASSERT_NE(std::setlocale(LC_CTYPE, ".1252"), nullptr);
  for (int byte = 0x80; byte < 256; ++byte) {
    EXPECT_EQ(DecimalValue(std::string(1, static_cast<char>(byte)) + "5"), 0) << byte;
  }
  for (char blank : {' ', '\t', '\n', '\r', '\v', '\f'}) {
    EXPECT_EQ(DecimalValue(std::string(1, blank) + "5"), 5) << static_cast<int>(blank);
  }
  std::setlocale(LC_CTYPE, "C");
}

}  // namespace
