// SPDX-License-Identifier: MIT
// Outputs on POSIX systems. Every step works relative to the output's
// folder, opened once, so that a folder renamed while the output is
// written takes the output and its temporary name along. On Linux the
// file is made without a name (O_TMPFILE) and named only once complete:
// nothing of it stays when the process ends before, whatever ends it.
#include "platform/output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/signals_posix.h"
#include "platform/stat_posix.h"
#include "portable/temp_name.h"

namespace platform {

namespace {

// Bits for temporary names: drawn from the system's random source once
// per run and counted on. Exclusive creation makes a name that is taken
// (even one foreseen, should that source fail) only a retry.
std::uint64_t NextNameBits() {
  static std::uint64_t seed = 0;
  static std::uint64_t count = 0;
  if (count == 0 && getentropy(&seed, sizeof seed) != 0) seed = 0;
  // splitmix64: consecutive counts give unrelated names.
  std::uint64_t z = seed + ++count * 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::string ProcFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Writes the pieces. The web build's files lie in memory, where a file
// grows by a copy of itself at each piece after the first: there they are
// joined and go as one write, which makes the file at their size at once
// (when no room can be had for them joined, they go as elsewhere).
ssize_t WriteParts(int fd, const struct iovec* parts, int count) {
#ifdef __EMSCRIPTEN__
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += parts[i].iov_len;
  auto* joined = static_cast<unsigned char*>(std::malloc(total));
  if (joined != nullptr) {
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
      if (parts[i].iov_len > 0) std::memcpy(joined + at, parts[i].iov_base, parts[i].iov_len);
      at += parts[i].iov_len;
    }
    ssize_t written = write(fd, joined, total);
    std::free(joined);
    return written;
  }
#endif
  return writev(fd, parts, count);
}

// A file without a name in `folder` (Linux O_TMPFILE), or -1 where the
// file system refuses one or where /proc, through which it is named, is
// missing; the caller then takes a named temporary file for this output.
int OpenUnnamed(int folder) {
#ifdef O_TMPFILE
  // Whether /proc names descriptors is asked once: it holds for the run.
  static int proc_names_files = -1;
  if (proc_names_files == 0) return -1;
  int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  if (proc_names_files < 0) proc_names_files = access(ProcFdPath(fd).c_str(), F_OK) == 0 ? 1 : 0;
  if (proc_names_files == 0) {
    close(fd);
    return -1;
  }
  return fd;
#else
  (void)folder;
  return -1;
#endif
}

// Creates the named temporary file exclusively (O_EXCL refuses any
// existing name, links included) and records it for the signal handler.
bool CreateNamed(PendingOutput* out) {
  CatchEndingSignals();
  TemporaryTry made = TryTemporaryNames(NextNameBits, [out](const std::string& temp) {
    TemporaryTry result = TemporaryTry::kFailed;
    WithEndingSignalsHeld([&] {
      int fd = openat(out->folder, temp.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) {
        result = errno == EEXIST ? TemporaryTry::kTaken : TemporaryTry::kFailed;
        return;
      }
      out->handle = fd;
      out->tempName = temp;
      SetPendingTemporary(out->folder, temp);
      result = TemporaryTry::kMade;
    });
    return result;
  });
  return made == TemporaryTry::kMade;
}

// Whether the user may write the older file: its owner with the owner's
// write bit may; anyone else is asked of the system.
bool MayWrite(const PendingOutput& out, const struct stat& older) {
  static const uid_t kUser = getuid();
  if (older.st_uid == kUser && (older.st_mode & S_IWUSR) != 0) return true;
  return faccessat(out.folder, out.finalName.c_str(), W_OK, 0) == 0;
}

// Looks at what the final name holds: the older file itself, not what a
// symbolic link of that name points at (the link is what gets replaced;
// the file it reaches is still the one the name shows). False when it is
// a file that the user may not write, which stays as it would if it were
// written in place.
enum class Older { kNone, kThere, kRefused };
Older LookAtOlder(PendingOutput* out, struct stat* older) {
  if (fstatat(out->folder, out->finalName.c_str(), older, AT_SYMLINK_NOFOLLOW) != 0) {
    return Older::kNone;
  }
  out->replacing = S_ISREG(older->st_mode);
  struct stat target;
  if (!S_ISLNK(older->st_mode)) {
    out->existing = IdentityOf(*older);
  } else if (fstatat(out->folder, out->finalName.c_str(), &target, 0) == 0) {
    out->existing = IdentityOf(target);
  }
  return !out->replacing || MayWrite(*out, *older) ? Older::kThere : Older::kRefused;
}

// A replaced file keeps its owner and group where the system permits, and
// its permissions, as it would if it were rewritten in place, except
// set-user-ID and set-group-ID, which a file written by this program must
// not carry. A new file keeps what the umask gave it.
void TakeOverOwnerAndMode(const PendingOutput& out, const struct stat& older,
                          const struct stat& made) {
  if (made.st_uid != older.st_uid || made.st_gid != older.st_gid) {
    if (fchown(out.handle, older.st_uid, older.st_gid) != 0) {
      // Not permitted (an ordinary user): the file stays the user's own.
    }
  }
  const mode_t mode = older.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
  if ((made.st_mode & 07777) != mode) fchmod(out.handle, mode);
}

// Whether the last unnamed output found its name taken. Outputs come in
// runs of new names or of replaced ones: after a taken name the next one
// is looked at before it is linked, which costs less than a link that
// fails; after a free one it is linked at once, which costs no look.
bool g_last_name_taken = false;

// Gives the complete unnamed file the final name: directly, or, when that
// name is taken, under a fresh temporary name that is then moved over the
// older file, while the caught signals wait.
bool NameUnnamed(PendingOutput* out) {
  struct stat made;
  if (fstat(out->handle, &made) != 0) return false;
  out->identity = IdentityOf(made);
  std::string source = ProcFdPath(out->handle);
  struct stat older;
  Older found = g_last_name_taken ? LookAtOlder(out, &older) : Older::kNone;
  if (found == Older::kNone) {
    // A direct link leaves nothing to clean up however it ends.
    if (linkat(AT_FDCWD, source.c_str(), out->folder, out->finalName.c_str(), AT_SYMLINK_FOLLOW) ==
        0) {
      g_last_name_taken = false;
      return true;
    }
    if (errno != EEXIST) return false;
    found = LookAtOlder(out, &older);
  }
  g_last_name_taken = true;
  if (found == Older::kRefused) return false;
  if (out->mayReplace && !out->mayReplace(out->existing)) return false;
  if (out->replacing) TakeOverOwnerAndMode(*out, older, made);
  CatchEndingSignals();
  bool named = false;
  WithEndingSignalsHeld([&] {
    TemporaryTry result = TryTemporaryNames(NextNameBits, [&](const std::string& temp) {
      if (linkat(AT_FDCWD, source.c_str(), out->folder, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return errno == EEXIST ? TemporaryTry::kTaken : TemporaryTry::kFailed;
      }
      if (renameat(out->folder, temp.c_str(), out->folder, out->finalName.c_str()) == 0) {
        return TemporaryTry::kMade;
      }
      unlinkat(out->folder, temp.c_str(), 0);
      return TemporaryTry::kFailed;
    });
    named = result == TemporaryTry::kMade;
  });
  return named;
}

#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The folder of the last output, kept open for the next outputs of that
// folder path while it still names the same folder; `users` counts the
// outputs that hold it.
struct KeptFolder {
  std::string path;
  int handle = kNoHandle;
  FileIdentity identity;
  int users = 0;
};
KeptFolder g_kept;

// The folder `path` (ending in '/') of an output, held until
// ReleaseFolder: the current folder itself (AT_FDCWD, which a rename takes
// along too) for an empty path, else the kept folder when that path still
// names it, else the folder opened anew; kNoHandle when it cannot be
// opened. A folder renamed away since, or another put in its place, is
// never written into.
int HoldFolder(const std::string& path) {
  if (path.empty()) return AT_FDCWD;
  struct stat info;
  if (g_kept.handle != kNoHandle && g_kept.path == path && stat(path.c_str(), &info) == 0 &&
      IdentityOf(info) == g_kept.identity) {
    ++g_kept.users;
    return g_kept.handle;
  }
  int folder = open(path.c_str(), kFolderFlags);
  if (folder < 0 || g_kept.users > 0) return folder < 0 ? kNoHandle : folder;
  if (fstat(folder, &info) != 0) {
    close(folder);
    return kNoHandle;
  }
  if (g_kept.handle != kNoHandle) close(g_kept.handle);
  g_kept.path = path;
  g_kept.handle = folder;
  g_kept.identity = IdentityOf(info);
  g_kept.users = 1;
  return folder;
}

void ReleaseFolder(int folder) {
  if (folder == g_kept.handle) {
    --g_kept.users;
  } else if (folder >= 0) {
    close(folder);
  }
}

// Once per run, at the first output: a file-size limit makes write() fail
// with EFBIG instead of ending the process, so that the output is reported
// and the run goes on. The first process of a PID namespace (a container
// without init), where the system ignores a signal left at its default,
// takes over the ending signals at once, so that they end it there.
void PrepareFirstOutput() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  signal(SIGXFSZ, SIG_IGN);
  if (getpid() == 1) CatchEndingSignals();
}

}  // namespace

bool BeginOutput(const std::string& final_path, PendingOutput* out) {
  StartOutput(final_path, out);
  PrepareFirstOutput();
  std::size_t slash = final_path.rfind('/');
  out->finalName = final_path.substr(slash == std::string::npos ? 0 : slash + 1);
  out->folder =
      HoldFolder(slash == std::string::npos ? std::string() : final_path.substr(0, slash + 1));
  if (out->folder == kNoHandle || out->finalName.empty()) return false;

  int unnamed = OpenUnnamed(out->folder);
  if (unnamed >= 0) {
    out->handle = unnamed;
    out->unnamed = true;
    return true;
  }
  struct stat older;
  if (LookAtOlder(out, &older) == Older::kRefused || !CreateNamed(out)) return false;
  struct stat made;
  if (fstat(out->handle, &made) != 0) return false;
  out->identity = IdentityOf(made);
  if (out->replacing) TakeOverOwnerAndMode(*out, older, made);
  return true;
}

void WriteOutput(PendingOutput* out, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  // An output without a file fails at once: errno may still say EINTR
  // from an earlier call, which would otherwise be retried for ever.
  if (out->handle == kNoHandle) out->failed = true;
  while (!out->failed && size > 0) {
    ssize_t written = write(out->handle, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      out->failed = true;
      break;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

void WriteOutputPieces(PendingOutput* out, const OutputPiece* pieces, std::size_t count) {
  constexpr std::size_t kMostPieces = 8;
  struct iovec parts[kMostPieces];
  if (out->handle == kNoHandle) out->failed = true;
  while (count > 0 && !out->failed) {
    std::size_t used = 0;
    for (; used < count && used < kMostPieces; ++used) {
      parts[used].iov_base = const_cast<void*>(pieces[used].data);
      parts[used].iov_len = pieces[used].size;
    }
    std::size_t wanted = 0;
    for (std::size_t i = 0; i < used; ++i) wanted += parts[i].iov_len;
    ssize_t written = WriteParts(out->handle, parts, static_cast<int>(used));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      out->failed = true;
      return;
    }
    if (static_cast<std::size_t>(written) == wanted) {
      pieces += used;
      count -= used;
      continue;
    }
    // A short write: the rest goes piece by piece.
    std::size_t done = static_cast<std::size_t>(written);
    for (; count > 0; ++pieces, --count) {
      if (done >= pieces->size) {
        done -= pieces->size;
        continue;
      }
      WriteOutput(out, static_cast<const char*>(pieces->data) + done, pieces->size - done);
      done = 0;
    }
  }
}

bool CommitOutput(PendingOutput* out) {
  if (out->handle == kNoHandle) return false;
  bool ok = !out->failed;
  if (out->unnamed) {
    // Named while still open (the name comes through its descriptor). The
    // file systems that make unnamed files are local ones, whose close
    // reports nothing that the writes did not.
    ok = ok && NameUnnamed(out);
    if (close(out->handle) != 0) ok = false;
    out->handle = kNoHandle;
    out->unnamed = false;
  } else {
    if (close(out->handle) != 0) ok = false;
    out->handle = kNoHandle;
    WithEndingSignalsHeld([&] {
      if (ok &&
          renameat(out->folder, out->tempName.c_str(), out->folder, out->finalName.c_str()) != 0) {
        ok = false;
      }
      if (!ok) unlinkat(out->folder, out->tempName.c_str(), 0);
      ClearPendingTemporary();
    });
    out->tempName.clear();
  }
  AbandonOutput(out);
  return ok;
}

void AbandonOutput(PendingOutput* out) {
  if (out->handle != kNoHandle) close(out->handle);
  out->handle = kNoHandle;
  out->unnamed = false;
  if (!out->tempName.empty()) {
    WithEndingSignalsHeld([&] {
      unlinkat(out->folder, out->tempName.c_str(), 0);
      ClearPendingTemporary();
    });
    out->tempName.clear();
  }
  if (out->folder != kNoHandle) ReleaseFolder(out->folder);
  out->folder = kNoHandle;
}

}  // namespace platform
