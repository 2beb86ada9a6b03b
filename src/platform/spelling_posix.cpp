// SPDX-License-Identifier: MIT
// Spellings on POSIX systems: what stat shows of each, and the folder's
// own list of names.
#include "platform/spelling.h"

#include <dirent.h>
#include <sys/stat.h>

#include "platform/stat_posix.h"

namespace platform {

namespace {

std::size_t FolderLength(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// Whether the folder lists both names; a folder that cannot be read
// lists neither.
bool ListsBoth(const std::string& folder, const std::string& name, const std::string& other) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  bool seen = false;
  bool other_seen = false;
  while (struct dirent* entry = readdir(dir)) {
    seen = seen || name == entry->d_name;
    other_seen = other_seen || other == entry->d_name;
    if (seen && other_seen) break;
  }
  closedir(dir);
  return seen && other_seen;
}

}  // namespace

bool SpellingsShowOneFile(const std::string& path, const std::string& other_path) {
  struct stat info;
  struct stat other_info;
  if (stat(path.c_str(), &info) != 0 || stat(other_path.c_str(), &other_info) != 0) return false;
  if (IdentityOf(info) == IdentityOf(other_info)) return true;
  if (info.st_dev != other_info.st_dev || !S_ISREG(info.st_mode) || !S_ISREG(other_info.st_mode) ||
      !(StampOf(info) == StampOf(other_info))) {
    return false;
  }
  // Alike to the nanosecond, and yet two entries of the folder, each
  // spelled as asked: two files (of a file system with coarse stamps).
  const std::size_t folder = FolderLength(path);
  return !ListsBoth(path.substr(0, folder), path.substr(folder),
                    other_path.substr(FolderLength(other_path)));
}

}  // namespace platform
