// SPDX-License-Identifier: MIT
#include "convert/file_names.h"

#include "convert/song_format.h"

// Works on names as bytes and opens no file. The two path functions leave character lengths and
// separators to the platform's path rules, while the case functions change ASCII letters alone.
std::string DirectoryPrefix(const platform::PathRules& rules, const std::string& path) {
  return path.substr(0, platform::FolderPartLength(rules, path));
}

std::string StripExtension(const platform::PathRules& rules, const std::string& path) {
  std::size_t dot = std::string::npos;
  for (std::size_t i = 0; i < path.size();) {
    std::size_t length = platform::CharacterLength(rules, path, i);
    if (length == 1) {
      if (path[i] == '.') {
        dot = i;
      } else if (platform::IsSeparator(rules, path[i])) {
        // A separator cancels any dot before it, as that dot belongs to a folder: "MY.DIR/TUNE"
        // comes back whole.
        dot = std::string::npos;
      }
    }
    i += length;
  }
  return dot == std::string::npos ? path : path.substr(0, dot);
}

namespace {

bool IsAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
// Flips the one bit in which ASCII cases differ, 'a' 0x61 to 'A' 0x41; it would garble other
// bytes, so callers test for a letter first.
char OtherCase(char c) { return static_cast<char>(c ^ 0x20); }

}  // namespace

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
  return a.size() == b.size() && AsciiUpperCase(a) == AsciiUpperCase(b);
}

// The length test comes before each read, so a full field of eight needs no terminator.
void AppendKitName(std::string* buf, const unsigned char* name) {
  // A zero byte among the copied bytes ends the string there, exactly as
  // if the copy had stopped at it.
  for (int i = 0; i < kSongKitNameLength && name[i] != ' ' && name[i] != '\0'; ++i) {
    buf->push_back(static_cast<char>(name[i]));
  }
}
