// SPDX-License-Identifier: MIT
// Spellings on POSIX systems: what stat shows of each, and the folder's
// own list of names.
#include "platform/spelling.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif

#include <cerrno>
#include <cstdlib>

#include "platform/stat_posix.h"

namespace platform {

namespace {

// The file's attributes as the file system tells them now: past a cache
// of them (FUSE keeps them a second, per number, so that a spelling
// looked at before a change through another could still show the older
// file). Emscripten's headers name the flag but have no statx.
bool FreshStat(const std::string& path, struct stat* info) {
#if defined(AT_STATX_FORCE_SYNC) && defined(STATX_BASIC_STATS)
  struct statx fresh;
  if (statx(AT_FDCWD, path.c_str(), AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &fresh) == 0) {
    *info = {};
    info->st_dev = makedev(fresh.stx_dev_major, fresh.stx_dev_minor);
    info->st_ino = fresh.stx_ino;
    info->st_mode = fresh.stx_mode;
    info->st_size = static_cast<off_t>(fresh.stx_size);
    info->st_mtim = {static_cast<time_t>(fresh.stx_mtime.tv_sec),
                     static_cast<long>(fresh.stx_mtime.tv_nsec)};
    info->st_ctim = {static_cast<time_t>(fresh.stx_ctime.tv_sec),
                     static_cast<long>(fresh.stx_ctime.tv_nsec)};
    return true;
  }
  // Only a system without statx is asked the plain way.
  if (errno != ENOSYS) return false;
#endif
  return stat(path.c_str(), info) == 0;
}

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
  if (!FreshStat(path, &info) || !FreshStat(other_path, &other_info)) return false;
  if (IdentityOf(info) == IdentityOf(other_info)) return true;
  if (info.st_dev != other_info.st_dev || !S_ISREG(info.st_mode) || !S_ISREG(other_info.st_mode) ||
      !(StampOf(info) == StampOf(other_info))) {
    return false;
  }
  // Alike to the nanosecond, and yet two entries of the folder, each
  // spelled as asked: two files (of a file system with coarse stamps).
  // One name, reached through two spellings of its folder, is one entry.
  const std::size_t folder = FolderLength(path);
  const std::string name = path.substr(folder);
  const std::string other_name = other_path.substr(FolderLength(other_path));
  return name == other_name || !ListsBoth(path.substr(0, folder), name, other_name);
}

FileIdentity FolderIdentity(const std::string& folder) {
  struct stat info;
  if (stat(folder.empty() ? "." : folder.c_str(), &info) != 0) return FileIdentity();
  return IdentityOf(info);
}

std::string ResolvedFolder(const std::string& folder) {
  char* resolved = realpath(folder.empty() ? "." : folder.c_str(), nullptr);
  if (resolved == nullptr) return folder;
  std::string full(resolved);
  std::free(resolved);
  return full;
}

}  // namespace platform
