// SPDX-License-Identifier: MIT
// How the floors of the benchmarks read and write files: raw system calls
// only, no stream. An input is opened, measured (fstat), read and closed;
// an output is made as ksspack makes one: on Linux a file without a name
// (O_TMPFILE) in the output's folder, linked to its name through
// /proc/self/fd once complete, or, when the name is taken, linked to a
// temporary name that is then renamed over the older file; elsewhere a
// temporary file renamed to the name. POSIX only; header only.
#ifndef KSSPACK_BENCH_RAW_FILES_H_
#define KSSPACK_BENCH_RAW_FILES_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Reads until `size` bytes or the end; the bytes read.
inline std::size_t ReadFull(int fd, unsigned char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, bytes + done, size - done);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// A whole file: open, fstat for its size, one read, close.
inline bool ReadFile(const std::string& path, std::vector<unsigned char>* bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0;
  if (ok) {
    bytes->resize(static_cast<std::size_t>(info.st_size));
    ok = ReadFull(fd, bytes->data(), bytes->size()) == bytes->size();
  }
  close(fd);
  return ok;
}

// An output being written: its descriptor, and where no unnamed file is
// made, the temporary name it has meanwhile.
struct RawOutput {
  int fd = -1;
  std::string path;
  std::string folder;  // ending in '/', or "./"
  std::string temp;
};

// One temporary name per run, as the least a replacing program needs.
inline const std::string& RawTempName() {
  static const std::string name = ".floor-" + std::to_string(getpid()) + ".tmp";
  return name;
}

inline bool BeginRaw(const std::string& path, RawOutput* out) {
  out->path = path;
  std::size_t slash = path.rfind('/');
  out->folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
#ifdef O_TMPFILE
  out->fd = open(out->folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
  out->temp = out->folder + RawTempName();
  out->fd = open(out->temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
#endif
  return out->fd >= 0;
}

// Writes the pieces with writev, going on after a short write.
inline bool WriteRaw(RawOutput* out, struct iovec* parts, int count) {
  while (count > 0) {
    ssize_t put = writev(out->fd, parts, count);
    if (put < 0) return false;
    std::size_t done = static_cast<std::size_t>(put);
    while (count > 0 && done >= parts->iov_len) {
      done -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + done;
      parts->iov_len -= done;
    }
  }
  return true;
}

// Closes the output and gives it its name.
inline bool CommitRaw(RawOutput* out, bool ok) {
#ifdef O_TMPFILE
  if (ok) {
    const std::string source = "/proc/self/fd/" + std::to_string(out->fd);
    ok = linkat(AT_FDCWD, source.c_str(), AT_FDCWD, out->path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!ok && errno == EEXIST) {
      const std::string temp = out->folder + RawTempName();
      ok = linkat(AT_FDCWD, source.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0 &&
           renameat(AT_FDCWD, temp.c_str(), AT_FDCWD, out->path.c_str()) == 0;
    }
  }
  ok = close(out->fd) == 0 && ok;
#else
  ok = close(out->fd) == 0 && ok &&
       renameat(AT_FDCWD, out->temp.c_str(), AT_FDCWD, out->path.c_str()) == 0;
  if (!ok) unlink(out->temp.c_str());
#endif
  out->fd = -1;
  return ok;
}

}  // namespace bench

#endif  // KSSPACK_BENCH_RAW_FILES_H_
