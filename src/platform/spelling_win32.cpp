// SPDX-License-Identifier: MIT
// Spellings on Windows: a file has one file index under every spelling,
// so identities tell them apart already.
#include "platform/spelling.h"

namespace platform {

bool SpellingsShowOneFile(const std::string& path, const std::string& other_path) {
  (void)path;
  (void)other_path;
  return false;
}

std::string ResolvedFolder(const std::string& folder) { return folder; }

FileIdentity FolderIdentity(const std::string& folder) {
  (void)folder;
  return FileIdentity();
}

}  // namespace platform
