// SPDX-License-Identifier: MIT
#include "convert/file_names.h"

#include "convert/song_format.h"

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
