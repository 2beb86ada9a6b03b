// SPDX-License-Identifier: MIT
// The Windows command line split into words: the rules of the Windows
// program, as plain code over UTF-16 so that every system builds and tests
// them.
#ifndef KSSPACK_PORTABLE_COMMAND_LINE_H_
#define KSSPACK_PORTABLE_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace platform {

// Splits a raw command line (UTF-16 code units, as GetCommandLineW gives
// it) into words, the program's own word first. Words are separated by
// blanks and tabs; a double quote opens a stretch, also inside a word,
// that runs to the next double quote or the end of the line, in which
// blanks and tabs belong to the word; the quotes themselves are dropped. A
// backslash directly before a double quote gives a literal double quote,
// inside or outside a stretch; every other backslash stays as it is. An
// empty stretch standing alone gives an empty word. The program's word
// follows the same rules, except that a backslash never escapes in it (a
// Windows path may end in one before a quote). Only those ASCII code units
// count: every other character, fullwidth quotes and backslashes included,
// is a part of its word like a letter.
std::vector<std::u16string> SplitCommandLine(const std::u16string& line);

}  // namespace platform

#endif  // KSSPACK_PORTABLE_COMMAND_LINE_H_
