// SPDX-License-Identifier: MIT
#include "platform/path_rules.h"

namespace platform {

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

// A lead byte that ends the path counts as one byte, so stepping by the result never passes the
// end.
std::size_t CharacterLength(const PathRules& rules, const std::string& path, std::size_t i) {
  bool lead = rules.leadBytes[static_cast<unsigned char>(path[i])];
  return lead && i + 1 < path.size() ? 2 : 1;
}

std::size_t FolderPartLength(const PathRules& rules, const std::string& path) {
  std::size_t cut = 0;
  for (std::size_t i = 0; i < path.size();) {
    std::size_t length = CharacterLength(rules, path, i);
    // The second byte of a two-byte character can have the backslash's value, so only a single
    // byte may cut. Under the Windows rules "C:a\b" gives 4; a path without separators gives 0.
    if (length == 1 && IsSeparator(rules, path[i])) cut = i + 1;
    i += length;
  }
  return cut;
}

}  // namespace platform
