// SPDX-License-Identifier: MIT
// Runs a program under a fault of the test's choosing, for the end-to-end
// fault tests (Linux: it reads /proc and uses PID namespaces and seccomp):
//   ksspack_fault_run [--ignore SIG] [--no-tmpfile] [--init]
//                     [--interrupt SIG FOLDER] [--at-stop COMMAND]
//                     [--wait-status FILE]
//                     [--refuse-tmpfile-once] [--take-temp-name]
//                     [--signal-at-name SIG] [--at-read NAME COMMAND]
//                     [--log FILE] -- PROGRAM ARGS...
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
// The next options trace the program (ptrace, with seccomp choosing the
// calls), so that a fault comes at one exact call:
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
//                           while the program waits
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
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
  std::string log;
  bool Wanted() const {
    return refuseTmpfileOnce || takeTempName || signalAtName != 0 || !atReadName.empty() ||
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
// at each link and rename and at each read. False where this is not built
// for the machine's system calls.
bool TraceNamingCalls() {
#if defined(__x86_64__)
  const unsigned kWatchedFlags = (O_TMPFILE & ~O_DIRECTORY) | O_CREAT;
  const unsigned kAllow = SECCOMP_RET_ALLOW;
  const unsigned kTrace = SECCOMP_RET_TRACE;
  struct sock_filter filter[] = {
      /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 8),
      /* 2 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      /* 3 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 7, 0),
      /* 4 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 9, 0),
      /* 5 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 8, 0),
      /* 6 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 7, 0),
      /* 7 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rename, 6, 0),
      /* 8 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_link, 5, 0),
      /* 9 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_read, 4, 0),
      /* 10 */ BPF_STMT(BPF_RET | BPF_K, kAllow),
      /* 11 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),
      /* 12 */ BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kWatchedFlags, 1, 0),
      /* 13 */ BPF_STMT(BPF_RET | BPF_K, kAllow),
      /* 14 */ BPF_STMT(BPF_RET | BPF_K, kTrace),
  };
  return InstallFilter(filter, sizeof filter / sizeof filter[0]);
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
  long deliver = 0;
  for (;;) {
    ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(deliver));
    deliver = 0;
    if (waitpid(child, &status, 0) != child) return 2;
    if (WIFEXITED(status) || WIFSIGNALED(status)) return Status(status);
    int event = status >> 16;
    if (event == PTRACE_EVENT_EXEC) continue;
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
        regs.orig_rax = static_cast<unsigned long long>(-1);
        regs.rax = static_cast<unsigned long long>(-EOPNOTSUPP);
        ptrace(PTRACE_SETREGS, child, nullptr, &regs);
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
      if (!trace.atReadName.empty() && !read_changed) {
        std::string path = FdPath(child, static_cast<int>(regs.rdi));
        std::string end = "/" + trace.atReadName;
        if (path.size() >= end.size() &&
            path.compare(path.size() - end.size(), end.size(), end) == 0) {
          read_changed = true;
          int ran = std::system(trace.atReadCommand.c_str());
          Log(trace, "at read: " + std::to_string(ran));
        }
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
                 "[--at-read NAME COMMAND] "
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
  if (traced && (init || interrupt != 0)) {
    std::fprintf(stderr, "fault_run: tracing goes with neither --init nor --interrupt\n");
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
      // Stopped until the tracer has set its options.
      if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || raise(SIGSTOP) != 0) _exit(126);
    }
    if ((init && !MountOwnProc()) || (no_tmpfile && !RefuseUnnamedFiles()) ||
        (traced && !TraceNamingCalls())) {
      char failed = 1;
      if (write(report[1], &failed, 1) != 1) _exit(126);
      _exit(126);
    }
    execvp(argv[i + 1], argv + i + 1);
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
