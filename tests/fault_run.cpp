// SPDX-License-Identifier: MIT
// Runs a program under a fault of the test's choosing, for the end-to-end
// fault tests (Linux: it reads /proc and uses PID namespaces and seccomp):
//   ksspack_fault_run [--ignore SIG] [--no-tmpfile] [--init]
//                     [--interrupt SIG FOLDER] -- PROGRAM ARGS...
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
#include <sys/stat.h>
#include <sys/syscall.h>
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
  } kSignals[] = {{"HUP", SIGHUP},     {"INT", SIGINT},       {"QUIT", SIGQUIT},   {"ILL", SIGILL},
                  {"TRAP", SIGTRAP},   {"ABRT", SIGABRT},     {"BUS", SIGBUS},     {"FPE", SIGFPE},
                  {"KILL", SIGKILL},   {"USR1", SIGUSR1},     {"SEGV", SIGSEGV},   {"USR2", SIGUSR2},
                  {"PIPE", SIGPIPE},   {"ALRM", SIGALRM},     {"TERM", SIGTERM},   {"STKFLT", SIGSTKFLT},
                  {"XCPU", SIGXCPU},   {"XFSZ", SIGXFSZ},     {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF},
                  {"IO", SIGIO},   {"PWR", SIGPWR},       {"SYS", SIGSYS}};
  for (const auto& s : kSignals) {
    if (std::strcmp(name, s.name) == 0) return s.number;
  }
  if (std::strcmp(name, "RTMIN") == 0) return SIGRTMIN;
  if (std::strcmp(name, "RTMAX") == 0) return SIGRTMAX;
  std::fprintf(stderr, "fault_run: unknown signal %s\n", name);
  std::exit(2);
}

int Status(int status) {
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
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
  struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                               filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
  return false;
#endif
}

// Gives the first process of a new PID namespace a /proc of its own, as a
// container has (the sanitizers' leak check reads it, and pids must match).
bool MountOwnProc() {
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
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
// in progress, then sends the signal and continues the program.
int Interrupt(pid_t child, const std::string& folder, bool named, int signal_number) {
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
  kill(child, signal_number);
  kill(child, SIGCONT);
  while (waitpid(child, &status, 0) == child && !WIFEXITED(status) && !WIFSIGNALED(status)) {
  }
  return Status(status);
}

}  // namespace

int main(int argc, char** argv) {
  int ignore = 0;
  int interrupt = 0;
  bool no_tmpfile = false;
  bool init = false;
  std::string folder;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--ignore") == 0 && i + 1 < argc) {
      ignore = SignalNumber(argv[++i]);
    } else if (std::strcmp(argv[i], "--no-tmpfile") == 0) {
      no_tmpfile = true;
    } else if (std::strcmp(argv[i], "--init") == 0) {
      init = true;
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
                 "[--interrupt SIG FOLDER] -- PROGRAM ARGS...\n");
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
    if ((init && !MountOwnProc()) || (no_tmpfile && !RefuseUnnamedFiles())) {
      char failed = 1;
      if (write(report[1], &failed, 1) != 1) _exit(126);
      _exit(126);
    }
    execvp(argv[i + 1], argv + i + 1);
    std::perror("fault_run: exec");
    _exit(127);
  }
  close(report[1]);
  char failed = 0;
  bool refused = read(report[0], &failed, 1) == 1;
  close(report[0]);
  if (refused) {
    int status;
    waitpid(child, &status, 0);
    std::fprintf(stderr, "fault_run: the fault cannot be made here\n");
    return 96;
  }
  if (interrupt != 0) return Interrupt(child, folder, no_tmpfile, interrupt);
  int status;
  waitpid(child, &status, 0);
  return Status(status);
}
