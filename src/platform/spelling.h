// SPDX-License-Identifier: MIT
// Whether two spellings of a name show one file where the identities
// cannot tell: file systems that fold letter case yet number each
// spelling apart (FAT through FUSE, CIFS without the server's inode
// numbers, sshfs to a host that folds case).
#ifndef KSSPACK_PLATFORM_SPELLING_H_
#define KSSPACK_PLATFORM_SPELLING_H_

#include <string>

#include "platform/file_identity.h"

namespace platform {

// True when `path` and `other_path`, which name one folder (perhaps
// spelled otherwise) and differ at most in the letter case of the name in
// it, reach one file: the same identity, or the same size, modification
// and change time to the nanosecond while the folder does not list both
// spellings as names of their own (one name is one entry). False when
// either cannot be looked at. Windows: false, since a file has one file
// index there under every spelling.
bool SpellingsShowOneFile(const std::string& path, const std::string& other_path);

// The folder `folder` (a path's folder part as given, empty for the
// current one) as its full path, with links, "." and ".." resolved: every
// path that reaches it gives this text, but for letter case where the
// file system folds it (which may number each spelling of a folder
// apart too). `folder` as given when it cannot be resolved. Windows:
// `folder` as given.
std::string ResolvedFolder(const std::string& folder);

// The identity of the folder `folder` (as for ResolvedFolder): one for
// every path that reaches it, a bind mount of it or a link to it
// included, but for each spelling on a file system that numbers them
// apart. Unknown when it cannot be looked at; Windows: unknown, since its
// folders are told apart by their resolved paths already.
FileIdentity FolderIdentity(const std::string& folder);

}  // namespace platform

#endif  // KSSPACK_PLATFORM_SPELLING_H_
