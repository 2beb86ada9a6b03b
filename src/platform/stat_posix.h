// SPDX-License-Identifier: MIT
// Inside the POSIX platform files: identities and stamps from stat.
#ifndef KSSPACK_PLATFORM_STAT_POSIX_H_
#define KSSPACK_PLATFORM_STAT_POSIX_H_

#include <sys/stat.h>

#include "platform/file_identity.h"
#include "platform/input.h"

namespace platform {

// An inode number is unique only within its device, so the identity needs both.
inline FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  identity.volume = static_cast<std::uint64_t>(info.st_dev);
  identity.file = static_cast<std::uint64_t>(info.st_ino);
  identity.known = true;
  return identity;
}

// Widened before the multiplication, so a 32-bit time_t cannot overflow it; 2 s and 5 ns give
// 2000000005. Signed 64 bits reach to the year 2262.
inline std::int64_t Nanoseconds(const struct timespec& stamp) {
  return static_cast<std::int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
}

// SpellingsShowOneFile compares these stamps only once the identities differ.
inline FileStamp StampOf(const struct stat& info) {
  FileStamp stamp;
  stamp.size = static_cast<std::uint64_t>(info.st_size);
#ifdef __APPLE__
  // Apple's struct stat has its own names for the nanosecond time fields.
  stamp.modified = Nanoseconds(info.st_mtimespec);
  stamp.changed = Nanoseconds(info.st_ctimespec);
#else
  stamp.modified = Nanoseconds(info.st_mtim);
  stamp.changed = Nanoseconds(info.st_ctim);
#endif
  return stamp;
}

}  // namespace platform

#endif  // KSSPACK_PLATFORM_STAT_POSIX_H_
