// SPDX-License-Identifier: MIT
// Windows-only parts of the process that the tests reach directly: each
// takes what varies as a value.
#ifndef KSSPACK_PLATFORM_PROCESS_WIN32_H_
#define KSSPACK_PLATFORM_PROCESS_WIN32_H_

#include <array>
#include <string>
#include <vector>

namespace platform {

// A raw command line split into words (SplitCommandLine), the program's
// own word first, each put in `code_page` as NarrowPath does.
std::vector<std::string> CommandLineWords(const std::wstring& line, unsigned code_page);

// The path at which OpenBesideProgram opens `name` for the program whose
// UTF-16 path is `wide_program`: `name` in that path's folder, made full
// with the \\?\ prefix from MAX_PATH characters on (ExtendedLengthPath).
std::wstring PathBesideProgram(const std::u16string& wide_program, const std::string& name);

// The lead-byte set of a code page from its GetCPInfo ranges; all false
// for a single-byte code page or one that Windows does not know.
std::array<bool, 256> LeadBytesOfCodePage(unsigned code_page);

// The default ANSI code page of a locale, 0 when it has none (locales
// that exist only in Unicode, identifiers that name no locale).
unsigned DefaultAnsiCodePage(unsigned long lcid);

// The upper-case mapping of every byte as the locale `lcid` maps it
// (LCMapStringW, from and back to the locale's default ANSI code page).
// Lead bytes of that code page, no character by themselves, and bytes
// whose upper case is anything but one byte of it, exactly, stay as they
// are. Without such a code page: false, and the ASCII mapping.
bool LocaleUpperCase(unsigned long lcid, std::array<unsigned char, 256>* upper);

}  // namespace platform

#endif  // KSSPACK_PLATFORM_PROCESS_WIN32_H_
