// SPDX-License-Identifier: MIT
#include "convert/file_names.h"

#include "convert/song_format.h"
#include "platform/platform.h"

namespace {

bool IsSeparator(char c) { return platform::IsSeparator(static_cast<unsigned char>(c)); }

// Bytes in the character that starts at `i`: two for a lead byte that has
// a byte after it, else one.
std::size_t CharacterLength(const std::string& path, std::size_t i) {
  bool lead = platform::IsLeadByte(static_cast<unsigned char>(path[i]));
  return lead && i + 1 < path.size() ? 2 : 1;
}

}  // namespace

std::string DirectoryPrefix(const std::string& path) {
  std::size_t cut = 0;
  for (std::size_t i = 0; i < path.size();) {
    std::size_t length = CharacterLength(path, i);
    if (length == 1 && IsSeparator(path[i])) cut = i + 1;
    i += length;
  }
  return path.substr(0, cut);
}

std::string StripExtension(const std::string& path) {
  std::size_t dot = std::string::npos;
  for (std::size_t i = 0; i < path.size();) {
    std::size_t length = CharacterLength(path, i);
    if (length == 1) {
      if (path[i] == '.') {
        dot = i;
      } else if (IsSeparator(path[i])) {
        dot = std::string::npos;
      }
    }
    i += length;
  }
  return dot == std::string::npos ? path : path.substr(0, dot);
}

void AppendKitName(std::string* buf, const unsigned char* name) {
  // A zero byte among the copied bytes ends the string there, exactly as
  // if the copy had stopped at it.
  for (int i = 0; i < kSongKitNameLength && name[i] != ' ' && name[i] != '\0'; ++i) {
    buf->push_back(static_cast<char>(name[i]));
  }
}
