// POSIX side of the platform layer: Linux, macOS and the other Unixes.
#include "platform/platform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace platform {

namespace {

// Opens a regular file for reading, or returns nullptr. The open never
// waits: O_NONBLOCK makes a pipe without a writer (or a device) open at
// once, and anything that is not a regular file is then refused as a file
// that cannot be read. A refused name sets errno to something other than
// ENOENT, so no other spelling is tried in its place.
std::FILE* OpenFileOnly(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    bool folder = S_ISDIR(info.st_mode);
    close(fd);
    errno = folder ? EISDIR : EINVAL;
    return nullptr;
  }
  // Reads of a regular file never wait anyway; the flag is dropped so the
  // stream behaves as a plain one.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    return nullptr;
  }
  // Files are read with one large read each: a stream buffer would only
  // add a copy and a system call.
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

bool IsAscii(const std::string& name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

unsigned char AsciiUpper(unsigned char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

// Both names ASCII throughout (`b` is known to be) and equal once their
// ASCII letters are folded to upper case.
bool EqualIgnoringAsciiCase(const char* a, const std::string& b) {
  std::size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    if (x >= 0x80 || AsciiUpper(x) != AsciiUpper(static_cast<unsigned char>(b[i]))) return false;
  }
  return a[i] == '\0' && i == b.size();
}

// The folder part of a path as the system splits it: only '/' separates.
std::string SystemFolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Output files in progress, removed by the signal handler when the run is
// interrupted while one is being written.
const char* volatile g_pending_temp = nullptr;
bool g_handlers_installed = false;

extern "C" void RemovePendingAndRaise(int signal_number) {
  const char* temp = g_pending_temp;
  if (temp != nullptr) unlink(temp);
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void InstallInterruptHandlers() {
  if (g_handlers_installed) return;
  g_handlers_installed = true;
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int signal_number : signals) {
    struct sigaction previous;
    if (sigaction(signal_number, nullptr, &previous) != 0) continue;
    // A signal the caller chose to ignore (nohup, for one) stays ignored.
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemovePendingAndRaise;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
  // A file-size limit makes write() fail with EFBIG instead of ending the
  // process, so the partial file can be removed.
  std::signal(SIGXFSZ, SIG_IGN);
}

// Blocks the interrupt signals between creating the temporary file and
// recording its name, so no interrupt can leave it behind unrecorded.
void BlockInterrupts(sigset_t* saved) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigprocmask(SIG_BLOCK, &set, saved);
}

void RestoreInterrupts(const sigset_t* saved) { sigprocmask(SIG_SETMASK, saved, nullptr); }

char* g_pending_storage = nullptr;

void SetPendingTemp(const std::string& path) {
  char* copy = static_cast<char*>(std::malloc(path.size() + 1));
  if (copy != nullptr) std::memcpy(copy, path.c_str(), path.size() + 1);
  g_pending_temp = copy;
  std::free(g_pending_storage);
  g_pending_storage = copy;
}

void ClearPendingTemp() {
  g_pending_temp = nullptr;
  std::free(g_pending_storage);
  g_pending_storage = nullptr;
}

}  // namespace

void SelectUserLocale() {
  // No lead bytes come from the locale: '/' and '.' never occur inside a
  // character of a multibyte encoding that POSIX systems use.
  std::setlocale(LC_ALL, "");
}

const char* SystemSeparators() { return "/"; }

std::string OwnProgramPath(const char* argv0) {
#ifdef __APPLE__
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string raw(size, '\0');
  if (_NSGetExecutablePath(&raw[0], &size) == 0) {
    raw.resize(std::strlen(raw.c_str()));
    if (char* resolved = realpath(raw.c_str(), nullptr)) {
      std::string result(resolved);
      std::free(resolved);
      return result;
    }
    return raw;
  }
#else
  if (char* resolved = realpath("/proc/self/exe", nullptr)) {
    std::string result(resolved);
    std::free(resolved);
    return result;
  }
#endif
  if (argv0 == nullptr) return std::string();
  if (char* resolved = realpath(argv0, nullptr)) {
    std::string result(resolved);
    std::free(resolved);
    return result;
  }
  return argv0;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
  return args;
}

unsigned char UpperCase(unsigned char byte) {
  return static_cast<unsigned char>(std::toupper(byte));
}

std::FILE* OpenForReading(const std::string& path, bool any_case) {
  std::FILE* file = OpenFileOnly(path);
  if (file != nullptr || errno != ENOENT || !any_case) return file;

  std::string folder = SystemFolderOf(path);
  std::string name = path.substr(folder.size());
  if (name.empty() || !IsAscii(name)) return nullptr;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) {
    errno = ENOENT;
    return nullptr;
  }
  std::vector<std::string> matches;
  while (struct dirent* entry = readdir(dir)) {
    if (EqualIgnoringAsciiCase(entry->d_name, name)) matches.emplace_back(entry->d_name);
  }
  closedir(dir);
  // Several spellings in one folder: take them in byte order, so the
  // choice does not depend on the order the folder lists them in.
  std::sort(matches.begin(), matches.end());
  for (const std::string& match : matches) {
    file = OpenFileOnly(folder + match);
    if (file != nullptr) return file;
  }
  errno = ENOENT;
  return nullptr;
}

bool MeasureFile(std::FILE* file, std::uint64_t* size) {
  // A regular file's end is its size; anything else is measured by seeking.
  struct stat info;
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0) {
    *size = static_cast<std::uint64_t>(info.st_size);
    return true;
  }
  if (fseeko(file, 0, SEEK_END) != 0) return false;
  off_t end = ftello(file);
  if (end < 0 || fseeko(file, 0, SEEK_SET) != 0) return false;
  *size = static_cast<std::uint64_t>(end);
  return true;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat a_info;
  struct stat b_info;
  if (stat(a.c_str(), &a_info) != 0 || stat(b.c_str(), &b_info) != 0) return false;
  return a_info.st_dev == b_info.st_dev && a_info.st_ino == b_info.st_ino;
}

bool BeginOutput(const std::string& final_path, PendingOutput* out) {
  InstallInterruptHandlers();
  out->final_path = final_path;
  out->temp_path.clear();
  out->handle = -1;
  out->failed = false;
  std::string folder = SystemFolderOf(final_path);
  // A file that is replaced keeps its permissions, as it would if it were
  // rewritten in place; a new file gets what the umask gives.
  struct stat existing;
  bool keep_mode = stat(final_path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  for (int attempt = 0; attempt < 100; ++attempt) {
    static const pid_t pid = getpid();
    std::string temp = folder + ".ksspack-" + std::to_string(pid) + "-" +
                       std::to_string(attempt) + ".tmp";
    sigset_t saved;
    BlockInterrupts(&saved);
    // O_EXCL refuses an existing name, symbolic links included.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    int open_error = errno;
    if (fd >= 0) SetPendingTemp(temp);
    RestoreInterrupts(&saved);
    if (fd >= 0) {
      out->temp_path = temp;
      out->handle = fd;
      if (keep_mode) fchmod(fd, existing.st_mode & 07777);
      return true;
    }
    if (open_error != EEXIST) return false;
  }
  return false;
}

void WriteOutput(PendingOutput* out, const void* data, std::size_t size) {
  if (out->failed || out->handle < 0) {
    out->failed = true;
    return;
  }
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = write(static_cast<int>(out->handle), bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      out->failed = true;
      return;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

bool CommitOutput(PendingOutput* out) {
  if (out->handle < 0) return false;
  int fd = static_cast<int>(out->handle);
  out->handle = -1;
  bool ok = !out->failed;
  if (close(fd) != 0) ok = false;
  // No signal needs blocking from here on: an interrupt before the rename
  // removes the temporary file, and one after it finds no such file.
  if (ok && rename(out->temp_path.c_str(), out->final_path.c_str()) != 0) ok = false;
  if (!ok) unlink(out->temp_path.c_str());
  ClearPendingTemp();
  out->temp_path.clear();
  return ok;
}

void AbandonOutput(PendingOutput* out) {
  if (out->handle >= 0) {
    close(static_cast<int>(out->handle));
    out->handle = -1;
  }
  if (!out->temp_path.empty()) {
    unlink(out->temp_path.c_str());
    ClearPendingTemp();
    out->temp_path.clear();
  }
}

}  // namespace platform
