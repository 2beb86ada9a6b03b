// SPDX-License-Identifier: MIT
#include "portable/command_line.h"

namespace platform {

namespace {

// Splits a command line in one pass from left to right: skip blanks, gather one word, repeat until
// the line ends.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::u16string> SplitCommandLine(const std::u16string& line) {
  std::vector<std::u16string> words;
  std::size_t i = 0;
  const std::size_t n = line.size();
  bool program_word = true;
  for (;;) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) break;
    std::u16string word;
    bool quoted = false;
    while (i < n && (quoted || !IsBlank(line[i]))) {
      const char16_t c = line[i];
      // Tested before the plain quote, so that an escaped quote doesn't toggle the stretch.
      // Backslashes are not paired: of two before a quote, the first is copied and the second
      // escapes.
      if (c == u'\\' && !program_word && i + 1 < n && line[i + 1] == u'"') {
        word += u'"';
        i += 2;
      } else if (c == u'"') {
        quoted = !quoted;
        ++i;
      } else {
        word += c;
        ++i;
      }
    }
    words.push_back(word);
    program_word = false;
  }
  return words;
}

}  // namespace platform
