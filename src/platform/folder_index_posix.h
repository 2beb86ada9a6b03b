// SPDX-License-Identifier: MIT
// The letter-case lookup of the POSIX platform layer: which names of a
// folder differ from a given name only in ASCII letter case, answered from
// an index of the folder kept for the run.
#ifndef KSSPACK_PLATFORM_FOLDER_INDEX_POSIX_H_
#define KSSPACK_PLATFORM_FOLDER_INDEX_POSIX_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The entries of `folder` (a path ending in '/', or empty for the current
// folder) whose names equal `name` once ASCII letters are folded to upper
// case, in byte order; both names must be ASCII throughout. The exact
// name may be among them, and an entry may be gone by the time it is
// opened. Empty when the folder cannot be read.
std::vector<std::string> SpellingsInFolder(const std::string& folder, const std::string& name);

// A folder as it was just before this run changed one of its names.
struct FolderBefore {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t mtime = 0;
  bool known = false;  // false when no index of the folder is told
};

// Takes the state of `folder` before a change of this run's own; no
// system call when no kept index was asked about under that path (the
// change then goes untold, and at most makes the folder be read again).
FolderBefore BeforeOwnChange(const std::string& folder);

// Tells the index that this run has just added `added` and removed
// `removed` (either may be empty) in `folder`, so that the new
// modification time does not make it read the folder again. When the
// change failed (`done` false), or someone else changed the folder too,
// the index is dropped and the folder read again when next asked about.
void AfterOwnChange(const std::string& folder, const FolderBefore& before, bool done,
                    const std::string& added, const std::string& removed);

// Replaces the clock that tells whether a folder's modification time is
// far enough in the past (nanoseconds since 1970); 0 restores the
// system's clock. For tests of changes made within one time-stamp tick.
void SetFolderClockForTests(std::int64_t now);

}  // namespace platform

#endif  // KSSPACK_PLATFORM_FOLDER_INDEX_POSIX_H_
