// SPDX-License-Identifier: MIT
// POSIX side of the platform layer: Linux, macOS and the other Unixes.
#include "platform/platform.h"
#include "platform/folder_index_posix.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include "platform/platform_internal.h"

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

// The folder part of a path as the system splits it: only '/' separates.
std::string SystemFolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The signals whose default action ends the process. Each is caught so
// that the output being written is removed first (SIGKILL cannot be; the
// unnamed file below covers it on Linux).
std::vector<int> EndingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT,
                              SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE,
                              SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS};
#ifdef __linux__
  // Ending by default on Linux only (other systems ignore some of them).
  signals.insert(signals.end(), {SIGSTKFLT, SIGPOLL, SIGPWR});
#endif
#ifdef SIGEMT
  signals.push_back(SIGEMT);
#endif
#ifdef SIGLOST
  signals.push_back(SIGLOST);
#endif
#ifdef SIGRTMIN
  for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) signals.push_back(real_time);
#endif
  return signals;
}

constexpr int kSignalSlots = 129;

// The temporary file being written under a name, removed by the signal
// handler when the run is ended while one exists.
const char* volatile g_pending_temp = nullptr;
bool g_handlers_installed = false;
// The signals caught, and what each one did before.
sigset_t g_caught;
struct sigaction g_previous[kSignalSlots];

// Removes the named temporary file, then ends the process as the signal
// would have. The signal's former action (the default, or a sanitizer's
// handler) is put back; a fault of the program itself (a kernel-sent
// SIGSEGV, SIGBUS, SIGFPE or SIGILL) comes back by itself when the handler
// returns, any other signal is raised again. Should the process still run
// after that (the first process of a PID namespace, a container without
// init, ignores signals left at their default), it ends with 128 + the
// signal, the status a shell gives a process that a signal ended.
extern "C" void RemovePendingAndEnd(int signal_number, siginfo_t* info, void*) {
  const char* temp = g_pending_temp;
  if (temp != nullptr) unlink(temp);
  sigaction(signal_number, &g_previous[signal_number], nullptr);
  bool fault = signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE ||
               signal_number == SIGILL;
  if (fault && info != nullptr && info->si_code > 0) return;
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal_number);
  sigprocmask(SIG_UNBLOCK, &own, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

// Blocks the caught signals while a name is made and recorded, or replaced
// and forgotten, so that no signal comes between the two.
void BlockEndingSignals(sigset_t* saved) { sigprocmask(SIG_BLOCK, &g_caught, saved); }

void RestoreSignals(const sigset_t* saved) { sigprocmask(SIG_SETMASK, saved, nullptr); }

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

std::string ProcFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file without a name in `folder` (Linux O_TMPFILE): nothing of it stays
// when the process ends before it is named, whatever ends it. -1 where the
// file system refuses such files, or where /proc, through which it is
// named, is missing; the caller then takes a named temporary file.
int OpenUnnamed(const std::string& folder) {
#ifdef O_TMPFILE
  // Whether /proc names descriptors is asked once: it holds for the run.
  static int proc_names_files = -1;
  if (proc_names_files == 0) return -1;
  int fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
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

// Gives the complete unnamed file the final name: directly when that name
// is free, else under a fresh temporary name that is then moved over it.
// When an older output was there at the start (`replacing`), the direct
// try is skipped, as it would almost surely find the name taken.
// The caught signals wait meanwhile, so none can come between the two.
bool NameUnnamed(int fd, const std::string& final_path, bool replacing) {
  using internal::NameTry;
  std::string source = ProcFdPath(fd);
  std::string folder = SystemFolderOf(final_path);
  FolderBefore before = BeforeOwnChange(folder);
  sigset_t saved;
  BlockEndingSignals(&saved);
  bool named = false;
  errno = EEXIST;
  if (!replacing) {
    named = linkat(AT_FDCWD, source.c_str(), AT_FDCWD, final_path.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
  if (!named && errno == EEXIST) {
    auto link_and_move = [&](const std::string& temp) {
      if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return errno == EEXIST ? NameTry::kTaken : NameTry::kFailed;
      }
      bool moved = rename(temp.c_str(), final_path.c_str()) == 0;
      if (!moved) unlink(temp.c_str());
      return moved ? NameTry::kDone : NameTry::kFailed;
    };
    named = internal::TryTemporaryNames(folder, link_and_move) == NameTry::kDone;
  }
  RestoreSignals(&saved);
  AfterOwnChange(folder, before, named, final_path.substr(folder.size()), std::string());
  return named;
}

}  // namespace

namespace internal {

std::uint64_t SystemRandomBits() {
  std::uint64_t bits = 0;
  if (getentropy(&bits, sizeof bits) != 0) bits = 0;
  return bits;
}

std::uint64_t ClockBits() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30);
}

std::uint64_t ProcessNumber() { return static_cast<std::uint64_t>(getpid()); }

bool SeekFile(std::FILE* file, int whence) { return fseeko(file, 0, whence) == 0; }

std::int64_t FilePosition(std::FILE* file) { return ftello(file); }

NameTry CreateTemporary(const std::string& temp, OutputHandle* handle) {
  std::string folder = SystemFolderOf(temp);
  FolderBefore before = BeforeOwnChange(folder);
  sigset_t saved;
  BlockEndingSignals(&saved);
  // O_EXCL refuses an existing name, symbolic links included.
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  int open_error = errno;
  if (fd >= 0) SetPendingTemp(temp);
  RestoreSignals(&saved);
  // A refused name adds nothing.
  AfterOwnChange(folder, before, true, fd >= 0 ? temp.substr(folder.size()) : std::string(),
                 std::string());
  if (fd >= 0) {
    *handle = fd;
    return NameTry::kDone;
  }
  return open_error == EEXIST ? NameTry::kTaken : NameTry::kFailed;
}

bool WriteAll(OutputHandle handle, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t written = write(handle, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

void CloseOutputHandle(OutputHandle handle) { close(handle); }

void RemoveTemporary(const std::string& temp) {
  std::string folder = SystemFolderOf(temp);
  FolderBefore before = BeforeOwnChange(folder);
  sigset_t saved;
  BlockEndingSignals(&saved);
  bool removed = unlink(temp.c_str()) == 0;
  ClearPendingTemp();
  RestoreSignals(&saved);
  AfterOwnChange(folder, before, removed, std::string(), temp.substr(folder.size()));
}

}  // namespace internal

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
  return internal::ArgvArguments(argc, argv);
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
  // Several spellings in one folder come in byte order, so the choice does
  // not depend on the order the folder lists them in; a folder or anything
  // else that is no regular file is passed over.
  for (const std::string& match : SpellingsInFolder(folder, name)) {
    if (match == name) continue;  // the exact name was tried first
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
  return internal::MeasureBySeeking(file, size);
}

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat a_info;
  struct stat b_info;
  if (stat(a.c_str(), &a_info) != 0 || stat(b.c_str(), &b_info) != 0) return false;
  return a_info.st_dev == b_info.st_dev && a_info.st_ino == b_info.st_ino;
}

void CatchEndingSignals() {
  if (g_handlers_installed) return;
  g_handlers_installed = true;
  std::vector<int> signals = EndingSignals();
  sigemptyset(&g_caught);
  for (int signal_number : signals) {
    if (signal_number <= 0 || signal_number >= kSignalSlots) continue;
    if (sigaction(signal_number, nullptr, &g_previous[signal_number]) != 0) continue;
    // Only a signal left at its default is taken over. One the caller chose
    // to ignore (nohup, for one) stays ignored; one that a handler of this
    // process already serves stays with it: a program starts with none,
    // so only a host that runs the conversion in process has them (a fuzzer
    // times its runs with SIGALRM, a sanitizer reports SIGSEGV).
    const struct sigaction& previous = g_previous[signal_number];
    if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) continue;
    sigaddset(&g_caught, signal_number);
  }
  for (int signal_number = 1; signal_number < kSignalSlots; ++signal_number) {
    if (sigismember(&g_caught, signal_number) != 1) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = RemovePendingAndEnd;
    action.sa_flags = SA_SIGINFO;
    // One clean-up at a time: the other caught signals wait.
    action.sa_mask = g_caught;
    if (sigaction(signal_number, &action, nullptr) != 0) sigdelset(&g_caught, signal_number);
  }
  // A file-size limit makes write() fail with EFBIG instead of ending the
  // process, so the partial file can be removed.
  std::signal(SIGXFSZ, SIG_IGN);
}

bool BeginOutput(const std::string& final_path, PendingOutput* out) {
  internal::StartOutput(final_path, out);
  std::string folder = SystemFolderOf(final_path);
  // The older output itself, not what a symbolic link of that name points
  // at: the link is what gets replaced.
  struct stat existing;
  bool replacing = lstat(final_path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  // A file the user may not write stays as it was, as it would if it were
  // written in place.
  if (replacing && access(final_path.c_str(), W_OK) != 0) return false;
  // A replaced file keeps its permissions, as it would if it were
  // rewritten in place, except set-user-ID and set-group-ID, which a file
  // written by this program must not carry; a new file gets what the umask
  // gives.
  const mode_t kept = replacing ? existing.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID)
                                : 0;
  out->replacing = replacing;
  int unnamed = OpenUnnamed(folder);
  if (unnamed >= 0) {
    out->handle = unnamed;
    out->unnamed = true;
  } else if (!internal::CreateNamedOutput(folder, out)) {
    return false;
  }
  if (replacing) fchmod(out->handle, kept);
  return true;
}

bool CommitOutput(PendingOutput* out) {
  if (!internal::HasHandle(*out)) return false;
  int fd = out->handle;
  out->handle = kNoOutputHandle;
  bool ok = !out->failed;
  if (out->unnamed) {
    out->unnamed = false;
    // Named while still open (the name comes through its descriptor). The
    // file systems that make unnamed files are local ones, whose close
    // reports nothing that the writes did not.
    ok = ok && NameUnnamed(fd, out->final_path, out->replacing);
    if (close(fd) != 0) ok = false;
    return ok;
  }
  if (close(fd) != 0) ok = false;
  std::string folder = SystemFolderOf(out->temp_path);
  FolderBefore before = BeforeOwnChange(folder);
  sigset_t saved;
  BlockEndingSignals(&saved);
  if (ok && rename(out->temp_path.c_str(), out->final_path.c_str()) != 0) ok = false;
  bool removed = ok || unlink(out->temp_path.c_str()) == 0;
  ClearPendingTemp();
  RestoreSignals(&saved);
  AfterOwnChange(folder, before, removed, ok ? out->final_path.substr(folder.size()) : std::string(),
                 out->temp_path.substr(folder.size()));
  out->temp_path.clear();
  return ok;
}

}  // namespace platform
