// SPDX-License-Identifier: MIT
// How a system reads the bytes of a path: which bytes separate folders and
// which start a two-byte character. A value, handed to whatever builds
// names, so that a test can read a path the other system's way. With it
// the rules of names that every part shares: a path's folder and
// extension, and the ASCII letter case of names.
#ifndef KSSPACK_PORTABLE_PATH_RULES_H_
#define KSSPACK_PORTABLE_PATH_RULES_H_

#include <array>
#include <cstddef>
#include <string>

namespace platform {

struct PathRules {
  std::array<bool, 256> separators{};
  // A lead byte and the byte after it are one character: that second byte
  // is never taken for a separator or a dot.
  std::array<bool, 256> leadBytes{};
};

// POSIX: only '/' separates, and no byte is a lead byte (no multibyte
// encoding used there puts '/' or '.' inside a character).
PathRules PosixPathRules();

// Windows: '\', '/' and the drive colon ':' separate; `lead_bytes` are
// those of the code page that the file functions read paths in.
PathRules WindowsPathRules(const std::array<bool, 256>& lead_bytes);

inline bool IsSeparator(const PathRules& rules, char c) {
  return rules.separators[static_cast<unsigned char>(c)];
}

// Bytes in the character that starts at `i`: two for a lead byte with a
// byte after it, else one.
std::size_t CharacterLength(const PathRules& rules, const std::string& path, std::size_t i);

// The folder part of `path`: everything up to and including its last
// separator; empty without one.
std::string DirectoryPrefix(const PathRules& rules, const std::string& path);

// The path cut before its last dot, unless a separator follows that dot.
std::string StripExtension(const PathRules& rules, const std::string& path);

// The name with each ASCII letter in upper case, or each in the other
// case; every other byte as it is (in names that are not ASCII throughout
// such a byte may belong to another character).
std::string AsciiUpperCase(std::string name);
std::string SwapAsciiCase(std::string name);

// True when the two are alike but for the letter case of ASCII letters.
bool EqualButAsciiCase(const std::string& a, const std::string& b);

}  // namespace platform

#endif  // KSSPACK_PORTABLE_PATH_RULES_H_
