// SPDX-License-Identifier: MIT
// Path operations that build every file name ksspack opens besides the
// song paths it is given. They work on bytes, read by the path rules they
// are handed: the separators ('/' on POSIX; '/', ':' and '\' on Windows),
// the dot that marks an extension, and on Windows the lead bytes of the
// code page in force, each of which with the byte after it is one
// character whose second byte is never taken for a separator or a dot.
#ifndef KSSPACK_CONVERT_FILE_NAMES_H_
#define KSSPACK_CONVERT_FILE_NAMES_H_

#include <string>

#include "platform/path_rules.h"

// Everything up to and including the last separator; empty without one.
std::string DirectoryPrefix(const platform::PathRules& rules, const std::string& path);

// The path cut before its last dot, unless a separator follows that dot.
std::string StripExtension(const platform::PathRules& rules, const std::string& path);

// The name with each ASCII letter in upper case, or each in the other
// case; every other byte as it is.
std::string AsciiUpperCase(std::string name);
std::string SwapAsciiCase(std::string name);

// True when the two are alike but for the letter case of ASCII letters.
bool EqualButAsciiCase(const std::string& a, const std::string& b);

// Appends the leading bytes of a blank-padded kit name field to `buf`: at
// most kSongKitNameLength bytes, ending before the first blank or zero byte.
void AppendKitName(std::string* buf, const unsigned char* name);

#endif  // KSSPACK_CONVERT_FILE_NAMES_H_
