// SPDX-License-Identifier: MIT
// The letter-case lookup, answered from an index of each folder: its names
// folded to ASCII upper case, each with the spellings present.
//
// A folder is read once and its index kept while the folder's identity
// (device and inode) and modification time stay as they were when it was
// read. The changes this run makes itself (every output it writes) are
// told to the index by the output code, with the modification time they
// leave, so they do not make it read the folder again.
//
// A change made within the same tick of the file system's clock as the
// time stamp that the index holds may leave that time stamp as it was.
// An index whose time stamp is not yet safely in the past is therefore
// in doubt: it is read again at the first lookup once the tick has surely
// passed, and no sooner than kReadsApart times the last read took, so
// such a change is seen that much late at most (a few hundredths of a
// second for a folder of 10000 names). Reading it again at every lookup
// instead would cost a read of the folder for every song, since each
// output this run writes makes the folder's time stamp recent again;
// this way those reads take a bounded share of the run's time.
#include "platform/folder_index_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <map>
#include <unordered_set>
#include <utility>

#include "platform/platform.h"

namespace platform {

namespace {

// How long after a time stamp a change may still get that same stamp: the
// file system's granularity plus the lag of the kernel's coarse clock.
// Stamps in whole seconds come from file systems that keep seconds or two
// seconds (FAT); finer ones lag the clock by a scheduler tick (10 ms at
// the least common rate) plus a granularity of up to 10 ms (exFAT).
constexpr std::int64_t kFineTick = 25'000'000;
constexpr std::int64_t kCoarseTick = 2'100'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kReadsApart = 40;

// The folders kept at once: a run that goes through many folders (an
// album each) keeps the few it is in, not all it has seen.
constexpr std::size_t kKeptFolders = 8;

std::uint64_t g_folder_reads = 0;
std::int64_t g_fixed_now = 0;

std::int64_t Now() {
  if (g_fixed_now != 0) return g_fixed_now;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kSecond + now.tv_nsec;
}

// Elapsed time, for how long a read takes (whatever the test clock says).
std::int64_t Elapsed() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kSecond + now.tv_nsec;
}

std::int64_t ModificationTime(const struct stat& info) {
#ifdef __APPLE__
  const struct timespec& stamp = info.st_mtimespec;
#else
  const struct timespec& stamp = info.st_mtim;
#endif
  return static_cast<std::int64_t>(stamp.tv_sec) * kSecond + stamp.tv_nsec;
}

std::int64_t TickOf(std::int64_t mtime) { return mtime % kSecond == 0 ? kCoarseTick : kFineTick; }

bool IsAsciiName(const std::string& name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char Folded(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Hash and equality of names with their ASCII letters folded to upper
// case, so that one set holds every spelling and finds them all at once.
struct FoldedHash {
  std::size_t operator()(const std::string& name) const {
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(Folded(c))) * 1099511628211ULL;
    return static_cast<std::size_t>(hash);
  }
};

struct FoldedEqual {
  bool operator()(const std::string& a, const std::string& b) const {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (Folded(a[i]) != Folded(b[i])) return false;
    }
    return true;
  }
};

using FolderId = std::pair<dev_t, ino_t>;

struct FolderIndex {
  // The folder's names that are ASCII throughout.
  std::unordered_multiset<std::string, FoldedHash, FoldedEqual> names;
  // The folder's modification time that the names go with.
  std::int64_t mtime = 0;
  // While in doubt, the time from which the folder is read again.
  bool in_doubt = false;
  std::int64_t recheck_at = 0;
  std::int64_t read_cost = 0;  // how long the last read took
  std::uint64_t last_use = 0;
  // The folder paths it was asked about, as given (usually one).
  std::vector<std::string> paths;
};

std::map<FolderId, FolderIndex> g_indexes;
std::uint64_t g_uses = 0;

void AddName(FolderIndex* index, const std::string& name) {
  if (name.empty() || !IsAsciiName(name)) return;
  auto range = index->names.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) {
    if (*it == name) return;
  }
  index->names.insert(name);
}

void RemoveName(FolderIndex* index, const std::string& name) {
  auto range = index->names.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) {
    if (*it == name) {
      index->names.erase(it);
      return;
    }
  }
}

// Puts the index in doubt when a change after `now` could still get the
// time stamp `mtime`; an earlier doubt is kept, since a change it covers
// may be hidden behind the newer stamp as well.
void NoteTimeStamp(FolderIndex* index, std::int64_t mtime, std::int64_t now) {
  index->mtime = mtime;
  if (mtime + TickOf(mtime) <= now) return;
  std::int64_t safe_from = mtime + std::max(TickOf(mtime), kReadsApart * index->read_cost);
  if (!index->in_doubt || safe_from < index->recheck_at) index->recheck_at = safe_from;
  index->in_doubt = true;
}

// Forgets the folder used longest ago.
void DropOldestFolder() {
  auto oldest = g_indexes.begin();
  for (auto it = g_indexes.begin(); it != g_indexes.end(); ++it) {
    if (it->second.last_use < oldest->second.last_use) oldest = it;
  }
  if (oldest != g_indexes.end()) g_indexes.erase(oldest);
}

// Reads every name of the folder at `path` into a fresh index, kept under
// the folder's identity. Returns nullptr when it cannot be read.
FolderIndex* ReadFolder(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // The time comes before the stamp and the stamp before the names, so a
  // change while they are read is either among them or in doubt.
  std::int64_t now = Now();
  std::int64_t start = Elapsed();
  struct stat info;
  DIR* dir = fstat(fd, &info) == 0 ? fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    close(fd);
    return nullptr;
  }
  ++g_folder_reads;
  FolderId id(info.st_dev, info.st_ino);
  auto known = g_indexes.find(id);
  if (known == g_indexes.end() && g_indexes.size() >= kKeptFolders) DropOldestFolder();
  FolderIndex& index = g_indexes[id];
  index = FolderIndex();
  while (struct dirent* entry = readdir(dir)) AddName(&index, entry->d_name);
  closedir(dir);
  index.read_cost = Elapsed() - start;
  NoteTimeStamp(&index, ModificationTime(info), now);
  return &index;
}

// The kept index of `path` while it still holds: same folder, same time
// stamp, no doubt due. `is_folder` tells whether `path` is a folder.
FolderIndex* KeptIndex(const char* path, bool* is_folder) {
  struct stat info;
  *is_folder = stat(path, &info) == 0 && S_ISDIR(info.st_mode);
  if (!*is_folder) return nullptr;
  auto known = g_indexes.find(FolderId(info.st_dev, info.st_ino));
  if (known == g_indexes.end()) return nullptr;
  FolderIndex& index = known->second;
  if (index.mtime != ModificationTime(info) || (index.in_doubt && Now() >= index.recheck_at)) {
    return nullptr;
  }
  return &index;
}

const char* PathOf(const std::string& folder) { return folder.empty() ? "." : folder.c_str(); }

// True when a kept index was asked about under the path `folder`. A change
// made through another path to an indexed folder goes untold, and only
// makes that folder be read again.
bool AskedAbout(const std::string& folder) {
  for (const auto& kept : g_indexes) {
    const std::vector<std::string>& paths = kept.second.paths;
    if (std::find(paths.begin(), paths.end(), folder) != paths.end()) return true;
  }
  return false;
}

}  // namespace

std::uint64_t FolderReadCount() { return g_folder_reads; }

void SetFolderClockForTests(std::int64_t now) { g_fixed_now = now; }

std::vector<std::string> SpellingsInFolder(const std::string& folder, const std::string& name) {
  if (name.empty() || !IsAsciiName(name)) return std::vector<std::string>();
  const char* path = PathOf(folder);
  bool is_folder = false;
  FolderIndex* index = KeptIndex(path, &is_folder);
  if (index == nullptr && is_folder) index = ReadFolder(path);
  if (index == nullptr) return std::vector<std::string>();
  index->last_use = ++g_uses;
  if (std::find(index->paths.begin(), index->paths.end(), folder) == index->paths.end()) {
    index->paths.push_back(folder);
  }
  auto range = index->names.equal_range(name);
  std::vector<std::string> spellings(range.first, range.second);
  std::sort(spellings.begin(), spellings.end());
  return spellings;
}

FolderBefore BeforeOwnChange(const std::string& folder) {
  FolderBefore before;
  struct stat info;
  if (!AskedAbout(folder) || stat(PathOf(folder), &info) != 0) return before;
  before.device = info.st_dev;
  before.inode = info.st_ino;
  before.mtime = ModificationTime(info);
  before.known = g_indexes.count(FolderId(before.device, before.inode)) != 0;
  return before;
}

void AfterOwnChange(const std::string& folder, const FolderBefore& before, bool done,
                    const std::string& added, const std::string& removed) {
  if (!before.known) return;
  auto known = g_indexes.find(FolderId(before.device, before.inode));
  if (known == g_indexes.end()) return;
  FolderIndex& index = known->second;
  struct stat info;
  // Anything but this change alone since the index was read (another
  // program's change, a time stamp that moved, another folder by now
  // under that path) makes the folder be read again.
  bool alone = done && index.mtime == before.mtime && stat(PathOf(folder), &info) == 0 &&
               info.st_dev == before.device && info.st_ino == before.inode;
  if (!alone) {
    g_indexes.erase(known);
    return;
  }
  if (!removed.empty()) RemoveName(&index, removed);
  if (!added.empty()) AddName(&index, added);
  NoteTimeStamp(&index, ModificationTime(info), Now());
}

}  // namespace platform
