// SPDX-License-Identifier: MIT
// Windows-only parts of the process that the tests reach directly: each
// takes what varies as a value.
#ifndef KSSPACK_PLATFORM_PROCESS_WIN32_H_
#define KSSPACK_PLATFORM_PROCESS_WIN32_H_

#include <array>
#include <string>
#include <vector>

namespace platform {

// Splits a raw Windows command line into words, the program's own word
// first. Words are separated by blanks and tabs; a double quote opens a
// stretch, also inside a word, that runs to the next double quote or the
// end of the line, in which blanks and tabs belong to the word; the quotes
// themselves are dropped. A backslash directly before a double quote gives
// a literal double quote, inside or outside a stretch; every other
// backslash stays as it is. A byte of `lead_bytes` and the byte after it
// are taken whole. An empty stretch standing alone gives an empty word.
// The program's word follows the same rules, except that a backslash never
// escapes in it (a Windows path may end in one before a quote).
std::vector<std::string> SplitCommandLine(const std::string& line,
                                          const std::array<bool, 256>& lead_bytes);

// The lead-byte set of a code page from its GetCPInfo ranges; all false
// for a single-byte code page or one that Windows does not know.
std::array<bool, 256> LeadBytesOfCodePage(unsigned code_page);

// The default ANSI code page of a locale, 0 when it has none (locales
// that exist only in Unicode, identifiers that name no locale).
unsigned DefaultAnsiCodePage(unsigned long lcid);

// The upper-case mapping of every byte as the locale `lcid` maps it
// (LCMapStringA, in the locale's default ANSI code page). Lead bytes of
// that code page, no character by themselves, and bytes that map to
// anything but one byte stay as they are. Without such a code page:
// false, and the ASCII mapping.
bool LocaleUpperCase(unsigned long lcid, std::array<unsigned char, 256>* upper);

}  // namespace platform

#endif  // KSSPACK_PLATFORM_PROCESS_WIN32_H_
