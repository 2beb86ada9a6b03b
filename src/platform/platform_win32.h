// SPDX-License-Identifier: MIT
// Windows-only parts of the platform layer that its tests reach directly.
#ifndef KSSPACK_PLATFORM_PLATFORM_WIN32_H_
#define KSSPACK_PLATFORM_PLATFORM_WIN32_H_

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
                                          const std::vector<bool>& lead_bytes);

// The lead-byte set of a code page from its GetCPInfo ranges; empty (all
// false) for a single-byte code page or one that Windows does not know.
std::vector<bool> LeadBytesOfCodePage(unsigned code_page);

// What SelectUserLocale does, for a given locale identifier: makes it the
// thread locale, takes its default ANSI code page, case mapping and lead
// bytes. On failure the system's ANSI code page and ASCII case mapping are
// in force and false is returned.
bool SelectLocale(unsigned long lcid);

// The code page whose lead bytes are in force since the last selection,
// 0 before any.
unsigned SelectedCodePage();

// Back to the state before any selection: ASCII case mapping, no lead bytes.
void ResetLocaleSelection();

// The console control handler that CatchEndingSignals installs (the types
// are BOOL WINAPI and DWORD): it removes the temporary file being written,
// which the main thread still holds open, keeps the lock on it so that no
// other file is started, and returns false, so that the next handler (the
// default one) ends the process.
int __stdcall RemovePendingOnInterrupt(unsigned long control_event);

}  // namespace platform

#endif  // KSSPACK_PLATFORM_PLATFORM_WIN32_H_
