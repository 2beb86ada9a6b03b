// SPDX-License-Identifier: MIT
// Opening and reading the program's inputs: songs, kits and the driver.
// Only regular files are read, opening one never waits, and a file that
// changes while it is read is told apart from one read whole.
#ifndef KSSPACK_PLATFORM_INPUT_H_
#define KSSPACK_PLATFORM_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/file_identity.h"

namespace platform {

// What a file looked like when it was opened; read again after the read,
// a change of any of them means the file changed meanwhile.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds
  std::int64_t changed = 0;   // nanoseconds, of the last change of data or attributes
};

inline bool operator==(const FileStamp& a, const FileStamp& b) {
  return a.size == b.size && a.modified == b.modified && a.changed == b.changed;
}

// An open input, closed when it goes; it has one owner.
struct InputFile {
  NativeHandle handle = kNoHandle;
  FileIdentity identity;
  FileStamp stamp;   // at the open
  std::string path;  // as opened: as asked, or the spelling found for it

  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
};

// The run's letter-case index: for each folder asked about (its path as
// given), the names of it that a lookup can want, read once at its first
// lookup and kept for the run. Those are the names that are ASCII
// throughout and, in ASCII upper case, are one of `names` or end in one
// of `extensions` (both given in ASCII upper case, before the first
// lookup, by whoever looks them up). Keyed by their ASCII upper-case
// form, each with its spellings in byte order. A name that appears during
// the run is found by the next run, unless it is spelled exactly as asked
// (the exact name is always asked of the file system).
struct FolderIndex {
  std::vector<std::string> names;
  std::vector<std::string> extensions;
  std::map<std::string, std::map<std::string, std::vector<std::string>>> folders;
  std::uint64_t reads = 0;  // folders read so far
};

// Whether a name that differs only in ASCII letter case may stand in.
enum class LetterCase { kExact, kAny };

// Opens `path` for reading. Folders, pipes, devices and sockets are
// refused as files that cannot be read. With LetterCase::kAny, when no
// file of that exact name exists and the file system tells letter case
// apart, the first spelling of `index` that opens as a regular file is
// taken; only names that are ASCII throughout are compared so (in others
// a byte with a letter's value may belong to another character).
// False when nothing opened; `file` then holds nothing.
bool OpenInput(const std::string& path, LetterCase letter_case, FolderIndex* index,
               InputFile* file);

// Reads into `buffer` until `size` bytes or the end of the file; returns
// the bytes read, fewer only at the end or on a failure.
std::size_t ReadInput(InputFile* file, void* buffer, std::size_t size);

// True when the file still has the size and times of its open.
bool InputUnchanged(const InputFile& file);

// Closes the file early; the destructor does it otherwise.
void CloseInput(InputFile* file);

inline InputFile::~InputFile() { CloseInput(this); }

}  // namespace platform

#endif  // KSSPACK_PLATFORM_INPUT_H_
