// SPDX-License-Identifier: MIT
// Inputs on POSIX systems, with the letter-case lookup for file systems
// that tell letter case apart.
#include "platform/input.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/stat_posix.h"
#include "portable/path_rules.h"

namespace platform {

namespace {

// Opens a regular file, or fails. The open never waits: O_NONBLOCK makes
// a pipe without a writer (or a device) open at once, and anything that
// is not a regular file is then refused. The flag stays on the regular
// file, where the systems ignore it (ReadInput copes should one not). A
// refused name leaves errno other than ENOENT, so that no other spelling
// is tried in its place.
bool OpenFileOnly(const std::string& path, InputFile* file) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = EINVAL;
    return false;
  }
  CloseInput(file);
  file->handle = fd;
  file->identity = IdentityOf(info);
  file->stamp = StampOf(info);
  file->path = path;
  return true;
}

bool IsAscii(const std::string& name) {
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether the index keeps a name, given in ASCII upper case.
bool IsKept(const FolderIndex& index, const std::string& upper) {
  for (const std::string& name : index.names) {
    if (upper == name) return true;
  }
  for (const std::string& extension : index.extensions) {
    if (upper.size() >= extension.size() &&
        upper.compare(upper.size() - extension.size(), extension.size(), extension) == 0) {
      return true;
    }
  }
  return false;
}

// The index of `folder` (a path ending in '/', or empty for the current
// folder), read at its first lookup. A folder that cannot be read has an
// empty index.
const std::map<std::string, std::vector<std::string>>& FolderNames(const std::string& folder,
                                                                   FolderIndex* index) {
  auto known = index->folders.find(folder);
  if (known != index->folders.end()) return known->second;
  auto& names = index->folders[folder];
  ++index->reads;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (!IsAscii(name)) continue;
    std::string upper = AsciiUpperCase(name);
    if (IsKept(*index, upper)) names[upper].push_back(name);
  }
  closedir(dir);
  // Several spellings come in byte order, so the choice does not depend on
  // the order the folder lists them in.
  for (auto& spellings : names) std::sort(spellings.second.begin(), spellings.second.end());
  return names;
}

}  // namespace

bool OpenInput(const std::string& path, LetterCase letter_case, FolderIndex* index,
               InputFile* file) {
  CloseInput(file);
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = path.substr(folder.size());
  const bool any_case =
      letter_case == LetterCase::kAny && index != nullptr && !name.empty() && IsAscii(name);
  // A name that the folder's index, once read, does not hold is looked at
  // before it is opened: where it is still missing, as it mostly is, a
  // look costs less than an open that fails; one there by now is opened.
  bool missing = false;
  if (any_case) {
    auto known = index->folders.find(folder);
    if (known != index->folders.end()) {
      auto spellings = known->second.find(AsciiUpperCase(name));
      missing = spellings == known->second.end() ||
                std::find(spellings->second.begin(), spellings->second.end(), name) ==
                    spellings->second.end();
    }
  }
  struct stat info;
  if (missing && stat(path.c_str(), &info) == 0) missing = false;
  if (!missing && OpenFileOnly(path, file)) return true;
  if (errno != ENOENT || !any_case) return false;

  const auto& names = FolderNames(folder, index);
  auto spellings = names.find(AsciiUpperCase(name));
  if (spellings == names.end()) return false;
  // A spelling gone by now, or a folder or anything else that is no
  // regular file, is passed over.
  for (const std::string& spelling : spellings->second) {
    if (spelling != name && OpenFileOnly(folder + spelling, file)) return true;
  }
  return false;
}

std::size_t ReadInput(InputFile* file, void* buffer, std::size_t size) {
  char* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  bool blocking = false;
  while (done < size) {
    ssize_t got = read(file->handle, bytes + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    // A regular file that would make a read wait: the descriptor becomes
    // a blocking one, as a plain read of a file expects, once.
    if (got < 0 && errno == EAGAIN && !blocking) {
      blocking = fcntl(file->handle, F_SETFL, 0) == 0;
      if (blocking) continue;
    }
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool InputUnchanged(const InputFile& file) {
  struct stat info;
  return fstat(file.handle, &info) == 0 && StampOf(info) == file.stamp;
}

void CloseInput(InputFile* file) {
  if (file->handle != kNoHandle) close(file->handle);
  file->handle = kNoHandle;
}

}  // namespace platform
