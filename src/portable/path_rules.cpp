// SPDX-License-Identifier: MIT
#include "portable/path_rules.h"

namespace platform {

namespace {

// Finds a path's folder and extension by walking it from the front, one character at a time,
// because a second byte can be told from a separator or dot only by the byte before it. The letter
// case functions go byte by byte instead and ignore lead bytes.
bool IsAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
// Flips the one bit between 'a' (0x61) and 'A' (0x41). Callers must test for a letter first: '['
// would turn into '{'.
char OtherCase(char c) { return static_cast<char>(c ^ 0x20); }

}  // namespace

PathRules PosixPathRules() {
  PathRules rules;
  rules.separators['/'] = true;
  return rules;
}

PathRules WindowsPathRules(const std::array<bool, 256>& lead_bytes) {
  PathRules rules;
  rules.separators['\\'] = true;
  rules.separators['/'] = true;
  rules.separators[':'] = true;
  rules.leadBytes = lead_bytes;
  return rules;
}

std::size_t CharacterLength(const PathRules& rules, const std::string& path, std::size_t i) {
  bool lead = rules.leadBytes[static_cast<unsigned char>(path[i])];
  return lead && i + 1 < path.size() ? 2 : 1;
}

std::string DirectoryPrefix(const PathRules& rules, const std::string& path) {
  std::size_t cut = 0;
  for (std::size_t i = 0; i < path.size();) {
    std::size_t length = CharacterLength(rules, path, i);
    if (length == 1 && IsSeparator(rules, path[i])) cut = i + 1;
    i += length;
  }
  return path.substr(0, cut);
}

std::string StripExtension(const PathRules& rules, const std::string& path) {
  std::size_t dot = std::string::npos;
  for (std::size_t i = 0; i < path.size();) {
    std::size_t length = CharacterLength(rules, path, i);
    if (length == 1) {
      if (path[i] == '.') {
        dot = i;
      } else if (IsSeparator(rules, path[i])) {
        // A dot before a separator belongs to a folder's name, so my.dir/TUNE comes back whole.
        dot = std::string::npos;
      }
    }
    i += length;
  }
  return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string AsciiUpperCase(std::string name) {
  for (char& c : name) {
    if (IsAsciiLower(c)) c = OtherCase(c);
  }
  return name;
}

std::string SwapAsciiCase(std::string name) {
  for (char& c : name) {
    if (IsAsciiLower(c) || IsAsciiUpper(c)) c = OtherCase(c);
  }
  return name;
}

bool EqualButAsciiCase(const std::string& a, const std::string& b) {
  // Upper-casing keeps the length, so differing sizes settle the answer without making the copies.
  return a.size() == b.size() && AsciiUpperCase(a) == AsciiUpperCase(b);
}

}  // namespace platform
