// SPDX-License-Identifier: MIT
// The system's handle of an open file, and the identity of a file: what
// tells two names of one file (links, other spellings) from two files.
#ifndef KSSPACK_PLATFORM_FILE_IDENTITY_H_
#define KSSPACK_PLATFORM_FILE_IDENTITY_H_

#include <cstdint>
#include <tuple>

namespace platform {

#ifdef _WIN32
using NativeHandle = void*;                  // a HANDLE
constexpr NativeHandle kNoHandle = nullptr;  // never INVALID_HANDLE_VALUE
#else
using NativeHandle = int;  // a file descriptor
constexpr NativeHandle kNoHandle = -1;
#endif

// POSIX: device and inode; Windows: volume serial number and file index.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool known = false;
};

inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.volume == b.volume && a.file == b.file;
}
inline bool operator!=(const FileIdentity& a, const FileIdentity& b) { return !(a == b); }
// An order, so that identities can key a map (unknown ones first).
inline bool operator<(const FileIdentity& a, const FileIdentity& b) {
  return std::tie(a.known, a.volume, a.file) < std::tie(b.known, b.volume, b.file);
}

}  // namespace platform

#endif  // KSSPACK_PLATFORM_FILE_IDENTITY_H_
