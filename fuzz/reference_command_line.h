// SPDX-License-Identifier: MIT
// A second, deliberately plain reading of the Windows command-line rules,
// written apart from the splitter so the fuzz target can compare the two.
#ifndef KSSPACK_FUZZ_REFERENCE_COMMAND_LINE_H_
#define KSSPACK_FUZZ_REFERENCE_COMMAND_LINE_H_

#include <string>
#include <vector>

// The words of `line`, the program's word first.
std::vector<std::u16string> ReferenceSplit(const std::u16string& line);

// A command line whose words after `program` (which holds no blank, tab or
// double quote) are exactly `words`, each written as one quoted stretch.
std::u16string ReferenceJoin(const std::u16string& program,
                             const std::vector<std::u16string>& words);

#endif  // KSSPACK_FUZZ_REFERENCE_COMMAND_LINE_H_
