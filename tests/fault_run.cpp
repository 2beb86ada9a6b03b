// SPDX-License-Identifier: MIT
// Runs a program under a fault of the test's choosing, for the end-to-end
// fault tests (Linux: it reads /proc and uses PID namespaces and seccomp):
//   ksspack_fault_run [--ignore SIG] [--no-tmpfile] [--init]
//                     [--interrupt SIG FOLDER] [--at-stop COMMAND]
//                     [--wait-status FILE]
//                     [--refuse-tmpfile-once] [--take-temp-name]
//                     [--signal-at-name SIG] [--at-read NAME COMMAND]
//                     [--eintr-read NAME] [--eintr-write] [--short-writev]
//                     [--fail-close]
//                     [--at-exec COMMAND] [--no-proc] [--argv0 WORD]
//                     [--fexecve] [--socket PATH]... [--log FILE]
//                     -- PROGRAM ARGS...
// --ignore SIG              the program starts with SIG ignored (as under nohup)
// --no-tmpfile              the program's file systems refuse unnamed files:
//                           open() with O_TMPFILE fails with EOPNOTSUPP
// --init                    the program is the first process (PID 1) of a
//                           PID namespace of its own, with its own /proc,
//                           as in a container without init
// --interrupt SIG FOLDER    as soon as the program holds an output file in
//                           FOLDER that is still being written (an unnamed
//                           file; with --no-tmpfile a ".ksspack-*" one), it
//                           is stopped; it must still hold that file, so the
//                           stop came while the output was being written;
//                           then SIG is sent and the program continued.
//                           CONT sends no other signal: the program goes on.
// --at-stop COMMAND         with --interrupt: COMMAND runs (sh -c) while the
//                           program is stopped, before SIG is sent
// --wait-status FILE        FILE gets how the program ended, as its parent
//                           sees it: "signal N" or "exit N"
// --no-proc                 the program sees an empty /proc (a tmpfs in a
//                           mount namespace of its own), as in a minimal
//                           container
// --argv0 WORD              the program gets WORD as its argument zero
// --socket PATH             a listening Unix socket is bound at PATH while the
//                           program runs (its file stays afterwards)
// --fexecve                 the program is started from an open descriptor,
//                           so that the system records no path for it
//                           ("/dev/fd/N", which names nothing without /proc)
// The next options trace the program (ptrace, with seccomp choosing the
// calls), so that a fault comes at one exact call; with --init too, except
// --at-exec:
// --refuse-tmpfile-once     only the first open() with O_TMPFILE fails
//                           (EOPNOTSUPP), as in a first output's folder on
//                           a file system without unnamed files
// --take-temp-name          the first temporary name (".ksspack-*") that
//                           the program creates is made a file holding
//                           "taken" just before, as a stale one would be
//                           (logged as "taken PATH")
// --signal-at-name SIG      SIG is sent as the program's first link or
//                           rename that succeeds returns (a link tried at
//                           a name that is taken does not count)
// --at-read NAME COMMAND    at the program's first read of a file whose
//                           path ends in "/NAME", COMMAND runs (sh -c)
//                           while the program waits, a read that stalls;
//                           COMMAND finds the program's process number (as
//                           this helper sees it) in $FAULT_RUN_PID
// --eintr-read NAME         the first three reads of a file whose path ends
//                           in "/NAME" are answered EINTR, as an interrupted
//                           read on a network or FUSE file system is
// --eintr-write             the first writev() and the first write() of a
//                           file (not a standard stream) are answered EINTR
// --short-writev            the first writev() of more than one byte writes
//                           only its first half, ending inside a piece
// --fail-close              close() of a named temporary file (".ksspack-*")
//                           fails with EIO, as on a file system that reports
//                           a failed write-back only then
// --at-exec COMMAND         COMMAND runs (sh -c) once the program has been
//                           started, before its first instruction
// --log FILE                FILE gets a line for each open() with
//                           O_TMPFILE ("unnamed" or "unnamed refused") and
//                           each fault made
// Exits with the program's status, or 128 + the signal that ended it; 96
// when the system cannot make the fault, 97 when no output file was seen
// and 98 when it was no longer held at the stop.
#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int SignalNumber(const char* name) {
  const struct {
    const char* name;
    int number;
  } kSignals[] = {
      {"HUP", SIGHUP},   {"INT", SIGINT},   {"QUIT", SIGQUIT},     {"ILL", SIGILL},
      {"TRAP", SIGTRAP}, {"ABRT", SIGABRT}, {"BUS", SIGBUS},       {"FPE", SIGFPE},
      {"KILL", SIGKILL}, {"USR1", SIGUSR1}, {"SEGV", SIGSEGV},     {"USR2", SIGUSR2},
      {"PIPE", SIGPIPE}, {"ALRM", SIGALRM}, {"TERM", SIGTERM},     {"STKFLT", SIGSTKFLT},
      {"XCPU", SIGXCPU}, {"XFSZ", SIGXFSZ}, {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF},
      {"IO", SIGIO},     {"CONT", SIGCONT}, {"PWR", SIGPWR},       {"SYS", SIGSYS}};
  for (const auto& s : kSignals) {
    if (std::strcmp(name, s.name) == 0) return s.number;
  }
  if (std::strcmp(name, "RTMIN") == 0) return SIGRTMIN;
  if (std::strcmp(name, "RTMAX") == 0) return SIGRTMAX;
  std::fprintf(stderr, "fault_run: unknown signal %s\n", name);
  std::exit(2);
}

// Where --wait-status writes; empty for nowhere.
std::string g_wait_status_file;

// The exit status of this helper for the program's wait status, which it
// also writes to the --wait-status file: a shell shows an end by signal N
// and _exit(128 + N) alike.
int Status(int status) {
  if (!g_wait_status_file.empty()) {
    if (FILE* f = std::fopen(g_wait_status_file.c_str(), "w")) {
      std::fprintf(f, WIFSIGNALED(status) ? "signal %d\n" : "exit %d\n",
                   WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
      std::fclose(f);
    }
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// The faults made at single calls of a traced program.
struct Trace {
  bool refuseTmpfileOnce = false;
  bool takeTempName = false;
  int signalAtName = 0;
  std::string atReadName;
  std::string atReadCommand;
  std::string eintrReadName;
  bool eintrWrite = false;
  bool shortWritev = false;
  bool failClose = false;
  std::string atExec;
  std::string log;
  bool Wanted() const {
    return refuseTmpfileOnce || takeTempName || signalAtName != 0 || !atReadName.empty() ||
           !eintrReadName.empty() || eintrWrite || shortWritev || failClose || !atExec.empty() ||
           !log.empty();
  }
};

#if defined(__x86_64__)
// Puts a seccomp filter on this process and what it runs.
bool InstallFilter(struct sock_filter* filter, std::size_t count) {
  struct sock_fprog program = {static_cast<unsigned short>(count), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
#endif

// Stops the program (for its tracer) at open() with O_TMPFILE or O_CREAT,
// at each link and rename, read, write, writev and close. False where this is not
// built for the machine's system calls.
bool TraceNamingCalls() {
#if defined(__x86_64__)
  const unsigned kWatchedFlags = (O_TMPFILE & ~O_DIRECTORY) | O_CREAT;
  const unsigned kTraced[] = {__NR_linkat, __NR_renameat, __NR_renameat2, __NR_rename, __NR_link,
                              __NR_read,   __NR_writev,   __NR_close,     __NR_write};
  const unsigned char n = sizeof kTraced / sizeof kTraced[0];
  // Where the jumps go: allow after the list of calls, then the open
  // flags' test, then the trace.
  const unsigned char allow = 4 + n;
  const unsigned char flags = allow + 1;
  const unsigned char trace = flags + 3;
  auto to = [](unsigned char target, unsigned char at) {
    return static_cast<unsigned char>(target - at - 1);
  };
  std::vector<struct sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, to(allow, 1)),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, to(flags, 3), 0),
  };
  for (unsigned char i = 0; i < n; ++i) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kTraced[i], to(trace, 4 + i), 0));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])));
  filter.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kWatchedFlags, 1, 0));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
  return InstallFilter(filter.data(), filter.size());
#else
  return false;
#endif
}

// Makes open() and openat() with O_TMPFILE fail with EOPNOTSUPP, as on a
// file system without unnamed files. False where this is not built for
// the machine's system calls.
bool RefuseUnnamedFiles() {
#if defined(__x86_64__)
  const unsigned kUnnamedBit = O_TMPFILE & ~O_DIRECTORY;
  struct sock_filter filter[] = {
      /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 7),
      /* 2 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      /* 3 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 2),
      /* 4 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),
      /* 5 */ BPF_STMT(BPF_JMP | BPF_JA, 2),
      /* 6 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 0, 2),
      /* 7 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1])),
      /* 8 */ BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamedBit, 1, 0),
      /* 9 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      /* 10 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
  };
  return InstallFilter(filter, sizeof filter / sizeof filter[0]);
#else
  return false;
#endif
}

// Gives the first process of a new PID namespace a /proc of its own, as a
// container has (the sanitizers' leak check reads it, and pids must match).
bool MountOwnProc() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
}

// A listening Unix socket bound at `path`, kept open for the run; false
// when it cannot be made.
bool BindSocket(const char* path) {
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return fd >= 0 && bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0 &&
         listen(fd, 1) == 0;
}

// Hides /proc from the program: a tmpfs over it, in a mount namespace of
// its own.
bool HideProc() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
}

// True when the program `child` holds an output file of FOLDER that is
// still being written: an unnamed one (no links) or, with `named`, a
// temporary file of the program's own pattern.
bool HoldsOutputInProgress(pid_t child, const std::string& folder, bool named) {
  std::string fds = "/proc/" + std::to_string(child) + "/fd";
  DIR* dir = opendir(fds.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (struct dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::string fd_path = fds + "/" + entry->d_name;
    char target[4096];
    ssize_t length = readlink(fd_path.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    target[length] = '\0';
    std::string path(target);
    if (path.compare(0, folder.size() + 1, folder + "/") != 0) continue;
    std::string name = path.substr(folder.size() + 1);
    struct stat info;
    if (stat(fd_path.c_str(), &info) != 0) continue;
    if (named ? name.compare(0, 9, ".ksspack-") == 0 && info.st_nlink == 1
              : name[0] == '#' && info.st_nlink == 0) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

// Waits for the output in progress, stops the program, checks it is still
// in progress, runs the command given for the stop, then sends the signal
// and continues the program.
int Interrupt(pid_t child, const std::string& folder, bool named, int signal_number,
              const std::string& at_stop) {
  int status;
  for (;;) {
    if (HoldsOutputInProgress(child, folder, named)) break;
    if (waitpid(child, &status, WNOHANG) == child) {
      std::fprintf(stderr, "fault_run: no output file was seen\n");
      return 97;
    }
    usleep(100);
  }
  kill(child, SIGSTOP);
  waitpid(child, &status, WUNTRACED);
  if (!HoldsOutputInProgress(child, folder, named)) {
    std::fprintf(stderr, "fault_run: the output was done at the stop\n");
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return 98;
  }
  if (!at_stop.empty() && std::system(at_stop.c_str()) != 0) {
    std::fprintf(stderr, "fault_run: the command at the stop failed\n");
  }
  kill(child, signal_number);
  kill(child, SIGCONT);
  while (waitpid(child, &status, 0) == child && !WIFEXITED(status) && !WIFSIGNALED(status)) {
  }
  return Status(status);
}

#if defined(__x86_64__)
// What the descriptor `fd` of process `pid` names (AT_FDCWD: its folder).
std::string FdPath(pid_t pid, long long fd) {
  std::string link = "/proc/" + std::to_string(pid) +
                     (fd == AT_FDCWD ? std::string("/cwd") : "/fd/" + std::to_string(fd));
  char target[4096];
  ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// A string of the stopped program's memory.
std::string ReadString(pid_t pid, unsigned long long address) {
  std::string mem = "/proc/" + std::to_string(pid) + "/mem";
  int fd = open(mem.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  char buffer[4096];
  ssize_t got = pread(fd, buffer, sizeof buffer - 1, static_cast<off_t>(address));
  close(fd);
  if (got <= 0) return std::string();
  buffer[got] = '\0';
  return std::string(buffer);
}

// The part of `path` after its last '/'.
std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Skips the call that the program is stopped at: it returns -`error`.
void FailCall(pid_t pid, struct user_regs_struct* regs, int error) {
  regs->orig_rax = static_cast<unsigned long long>(-1);
  regs->rax = static_cast<unsigned long long>(-error);
  ptrace(PTRACE_SETREGS, pid, nullptr, regs);
}

// Cuts the writev() that the program is stopped at to the first half of
// its bytes, inside one of its pieces (the kernel may write less than
// asked, and does on a full disk). False when it has one byte or less.
bool HalveWritev(pid_t pid, struct user_regs_struct* regs, std::string* what) {
  std::string mem = "/proc/" + std::to_string(pid) + "/mem";
  int fd = open(mem.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const std::size_t count = regs->rdx > 64 ? 64 : static_cast<std::size_t>(regs->rdx);
  struct iovec parts[64];
  bool cut = false;
  if (pread(fd, parts, count * sizeof parts[0], static_cast<off_t>(regs->rsi)) ==
      static_cast<ssize_t>(count * sizeof parts[0])) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) total += parts[i].iov_len;
    std::size_t half = total / 2;
    std::size_t start = 0;
    for (std::size_t i = 0; i < count && total > 1; ++i) {
      if (half >= start + parts[i].iov_len) {
        start += parts[i].iov_len;
        continue;
      }
      // Inside piece i: at least one of its bytes goes, and one stays.
      std::size_t keep = half > start ? half - start : 1;
      if (keep >= parts[i].iov_len) keep = parts[i].iov_len - 1;
      if (keep == 0) break;
      parts[i].iov_len = keep;
      off_t at = static_cast<off_t>(regs->rsi + i * sizeof parts[0]);
      if (pwrite(fd, &parts[i], sizeof parts[i], at) == static_cast<ssize_t>(sizeof parts[i])) {
        regs->rdx = i + 1;
        ptrace(PTRACE_SETREGS, pid, nullptr, regs);
        *what = "short writev: " + std::to_string(start + keep) + " of " + std::to_string(total) +
                " bytes, inside piece " + std::to_string(i);
        cut = true;
      }
      break;
    }
  }
  close(fd);
  return cut;
}

void Log(const Trace& trace, const std::string& line) {
  if (trace.log.empty()) return;
  if (FILE* f = std::fopen(trace.log.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// Runs the traced program to its end, making the faults of `trace` at the
// calls that the filter stops; signals go on to it as they come.
int Traced(pid_t child, const Trace& trace) {
  int status;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return Status(status);
  ptrace(PTRACE_SETOPTIONS, child, nullptr,
         PTRACE_O_TRACESECCOMP | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD);
  bool refused = false;
  bool taken = false;
  bool signalled = false;
  bool read_changed = false;
  bool exec_done = false;
  bool writev_cut = false;
  bool writev_interrupted = false;
  bool write_interrupted = false;
  int eintr_left = 3;
  long deliver = 0;
  for (;;) {
    ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(deliver));
    deliver = 0;
    if (waitpid(child, &status, 0) != child) return 2;
    if (WIFEXITED(status) || WIFSIGNALED(status)) return Status(status);
    int event = status >> 16;
    if (event == PTRACE_EVENT_EXEC) {
      if (!trace.atExec.empty() && !exec_done) {
        exec_done = true;
        int ran = std::system(trace.atExec.c_str());
        Log(trace, "at exec: " + std::to_string(ran));
      }
      continue;
    }
    if (event != PTRACE_EVENT_SECCOMP) {
      deliver = WSTOPSIG(status);  // a signal for the program
      continue;
    }
    struct user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, child, nullptr, &regs) != 0) continue;
    long long call = static_cast<long long>(regs.orig_rax);
    if (call == __NR_openat && (regs.rdx & O_TMPFILE) == O_TMPFILE) {
      if (trace.refuseTmpfileOnce && !refused) {
        refused = true;
        // A call skipped by its tracer returns what the tracer puts there.
        FailCall(child, &regs, EOPNOTSUPP);
        Log(trace, "unnamed refused");
      } else {
        Log(trace, "unnamed");
      }
    } else if (call == __NR_openat && (regs.rdx & O_CREAT) != 0) {
      std::string name = ReadString(child, regs.rsi);
      std::size_t base = name.rfind('/');
      base = base == std::string::npos ? 0 : base + 1;
      if (trace.takeTempName && !taken && name.compare(base, 9, ".ksspack-") == 0) {
        taken = true;
        std::string path =
            name[0] == '/' ? name : FdPath(child, static_cast<int>(regs.rdi)) + "/" + name;
        if (FILE* f = std::fopen(path.c_str(), "wx")) {
          std::fputs("taken\n", f);
          std::fclose(f);
        }
        Log(trace, "taken " + path);
      }
    } else if (call == __NR_read) {
      std::string path = FdPath(child, static_cast<int>(regs.rdi));
      if (!trace.atReadName.empty() && !read_changed && EndsWith(path, "/" + trace.atReadName)) {
        read_changed = true;
        setenv("FAULT_RUN_PID", std::to_string(child).c_str(), 1);
        int ran = std::system(trace.atReadCommand.c_str());
        Log(trace, "at read: " + std::to_string(ran));
      }
      if (!trace.eintrReadName.empty() && eintr_left > 0 &&
          EndsWith(path, "/" + trace.eintrReadName)) {
        --eintr_left;
        FailCall(child, &regs, EINTR);
        Log(trace, "read interrupted: " + BaseName(path));
      }
    } else if (call == __NR_writev) {
      std::string what;
      if (trace.eintrWrite && !writev_interrupted) {
        writev_interrupted = true;
        FailCall(child, &regs, EINTR);
        Log(trace, "writev interrupted");
      } else if (trace.shortWritev && !writev_cut && HalveWritev(child, &regs, &what)) {
        writev_cut = true;
        Log(trace, what);
      }
    } else if (call == __NR_write) {
      if (trace.eintrWrite && !write_interrupted && regs.rdi > 2) {
        write_interrupted = true;
        FailCall(child, &regs, EINTR);
        Log(trace, "write interrupted");
      }
    } else if (call == __NR_close) {
      std::string name = BaseName(FdPath(child, static_cast<int>(regs.rdi)));
      if (trace.failClose && name.compare(0, 9, ".ksspack-") == 0) {
        // The descriptor stays open, as after a close that failed before
        // it let go; the program has no more use for it either way.
        FailCall(child, &regs, EIO);
        Log(trace, "close failed: " + name);
      }
    } else if (trace.signalAtName != 0 && !signalled) {
      // The call runs to its end; the signal comes as it returns, when it
      // named something.
      ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
      if (waitpid(child, &status, 0) != child) return 2;
      if (WIFEXITED(status) || WIFSIGNALED(status)) return Status(status);
      if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
        deliver = WSTOPSIG(status);  // a signal for the program came first
      } else if (ptrace(PTRACE_GETREGS, child, nullptr, &regs) == 0 &&
                 static_cast<long long>(regs.rax) >= 0) {
        signalled = true;
        kill(child, trace.signalAtName);
        Log(trace, "signal at call " + std::to_string(call));
      }
    }
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  int ignore = 0;
  int interrupt = 0;
  bool no_tmpfile = false;
  bool init = false;
  bool no_proc = false;
  bool from_descriptor = false;
  const char* argv0 = nullptr;
  Trace trace;
  std::string folder;
  std::string at_stop;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--ignore") == 0 && i + 1 < argc) {
      ignore = SignalNumber(argv[++i]);
    } else if (std::strcmp(argv[i], "--no-tmpfile") == 0) {
      no_tmpfile = true;
    } else if (std::strcmp(argv[i], "--init") == 0) {
      init = true;
    } else if (std::strcmp(argv[i], "--at-stop") == 0 && i + 1 < argc) {
      at_stop = argv[++i];
    } else if (std::strcmp(argv[i], "--wait-status") == 0 && i + 1 < argc) {
      g_wait_status_file = argv[++i];
    } else if (std::strcmp(argv[i], "--refuse-tmpfile-once") == 0) {
      trace.refuseTmpfileOnce = true;
    } else if (std::strcmp(argv[i], "--take-temp-name") == 0) {
      trace.takeTempName = true;
    } else if (std::strcmp(argv[i], "--signal-at-name") == 0 && i + 1 < argc) {
      trace.signalAtName = SignalNumber(argv[++i]);
    } else if (std::strcmp(argv[i], "--at-read") == 0 && i + 2 < argc) {
      trace.atReadName = argv[++i];
      trace.atReadCommand = argv[++i];
    } else if (std::strcmp(argv[i], "--eintr-read") == 0 && i + 1 < argc) {
      trace.eintrReadName = argv[++i];
    } else if (std::strcmp(argv[i], "--eintr-write") == 0) {
      trace.eintrWrite = true;
    } else if (std::strcmp(argv[i], "--short-writev") == 0) {
      trace.shortWritev = true;
    } else if (std::strcmp(argv[i], "--fail-close") == 0) {
      trace.failClose = true;
    } else if (std::strcmp(argv[i], "--at-exec") == 0 && i + 1 < argc) {
      trace.atExec = argv[++i];
    } else if (std::strcmp(argv[i], "--no-proc") == 0) {
      no_proc = true;
    } else if (std::strcmp(argv[i], "--argv0") == 0 && i + 1 < argc) {
      argv0 = argv[++i];
    } else if (std::strcmp(argv[i], "--fexecve") == 0) {
      from_descriptor = true;
    } else if (std::strcmp(argv[i], "--socket") == 0 && i + 1 < argc) {
      if (!BindSocket(argv[++i])) {
        std::perror("fault_run: socket");
        return 2;
      }
    } else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
      trace.log = argv[++i];
    } else if (std::strcmp(argv[i], "--interrupt") == 0 && i + 2 < argc) {
      interrupt = SignalNumber(argv[++i]);
      char* real = realpath(argv[++i], nullptr);
      if (real == nullptr) {
        std::perror("fault_run: folder");
        return 2;
      }
      folder = real;
      std::free(real);
    } else {
      std::fprintf(stderr, "fault_run: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (i + 1 >= argc) {
    std::fprintf(stderr,
                 "usage: ksspack_fault_run [--ignore SIG] [--no-tmpfile] [--init] "
                 "[--interrupt SIG FOLDER] [--at-stop COMMAND] [--wait-status FILE] "
                 "[--refuse-tmpfile-once] [--take-temp-name] [--signal-at-name SIG] "
                 "[--at-read NAME COMMAND] [--eintr-read NAME] [--eintr-write] [--short-writev] "
                 "[--fail-close] [--at-exec COMMAND] [--no-proc] [--argv0 WORD] [--fexecve] "
                 "[--socket PATH]... "
                 "[--log FILE] -- PROGRAM ARGS...\n");
    return 2;
  }
  const bool traced = trace.Wanted();
#if !defined(__x86_64__)
  if (traced) {
    std::fprintf(stderr, "fault_run: tracing is built for x86-64 only\n");
    return 96;
  }
#endif
  if (traced && (interrupt != 0 || (init && !trace.atExec.empty()))) {
    std::fprintf(stderr,
                 "fault_run: tracing goes with no --interrupt, and --init not with --at-exec\n");
    return 2;
  }
  // The child reports a fault that could not be made through a pipe.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return 2;
  // A new PID namespace for the child alone (as fork does otherwise): had
  // this process joined it for its children, nothing could start in it
  // once the child ended, not even a sanitizer's helper thread.
  pid_t child = init ? static_cast<pid_t>(syscall(SYS_clone, CLONE_NEWPID | SIGCHLD, nullptr,
                                                  nullptr, nullptr, nullptr))
                     : fork();
  if (child < 0 && init) {
    std::perror("fault_run: new PID namespace");
    return 96;
  }
  if (child < 0) return 2;
  if (child == 0) {
    close(report[0]);
    if (ignore != 0) signal(ignore, SIG_IGN);
    if (traced) {
      // LeakSanitizer cannot run in a traced process: it traces itself.
      const char* asan = std::getenv("ASAN_OPTIONS");
      std::string options = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
      setenv("ASAN_OPTIONS", options.c_str(), 1);
      // Stopped until the tracer has set its options. The first process of
      // a PID namespace ignores its own SIGSTOP: it stops at its exec
      // instead, which the tracer then sees as a plain SIGTRAP.
      if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || (!init && raise(SIGSTOP) != 0)) {
        _exit(126);
      }
    }
    // The program is opened before /proc goes: fexecve needs no path.
    int program = from_descriptor ? open(argv[i + 1], O_RDONLY | O_CLOEXEC) : -1;
    if ((init && !MountOwnProc()) || (no_proc && !HideProc()) || (from_descriptor && program < 0) ||
        (no_tmpfile && !RefuseUnnamedFiles()) || (traced && !TraceNamingCalls())) {
      char failed = 1;
      if (write(report[1], &failed, 1) != 1) _exit(126);
      _exit(126);
    }
    const char* file = argv[i + 1];
    if (argv0 != nullptr) argv[i + 1] = const_cast<char*>(argv0);
    if (from_descriptor) {
      fexecve(program, argv + i + 1, environ);
    } else {
      execvp(file, argv + i + 1);
    }
    std::perror("fault_run: exec");
    _exit(127);
  }
  close(report[1]);
#if defined(__x86_64__)
  if (traced) {
    // The child writes its report only once the tracer has let it go on.
    int code = Traced(child, trace);
    char failed = 0;
    bool refused = read(report[0], &failed, 1) == 1;
    close(report[0]);
    if (refused) {
      std::fprintf(stderr, "fault_run: the fault cannot be made here\n");
      return 96;
    }
    return code;
  }
#endif
  char failed = 0;
  bool refused = read(report[0], &failed, 1) == 1;
  close(report[0]);
  if (refused) {
    int status;
    waitpid(child, &status, 0);
    std::fprintf(stderr, "fault_run: the fault cannot be made here\n");
    return 96;
  }
  if (interrupt != 0) return Interrupt(child, folder, no_tmpfile, interrupt, at_stop);
  int status;
  waitpid(child, &status, 0);
  return Status(status);
}
