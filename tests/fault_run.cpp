// Runs a program under a fault of the test's choosing, for the end-to-end
// fault tests (POSIX; the interrupt needs Linux inotify):
//   ksspack_fault_run [--ignore SIG] [--interrupt SIG FOLDER] -- PROGRAM ARGS...
// --ignore SIG              the program starts with SIG ignored (as under nohup)
// --interrupt SIG FOLDER    as soon as a temporary output file (".ksspack-*")
//                           appears in FOLDER, the program is stopped; the
//                           file must still be there, so the stop came while
//                           the output was being written; then SIG is sent
//                           and the program continued.
// Exits with the program's status, or 128 + the signal that ended it, or
// 97 when no temporary file appeared and 98 when it was gone at the stop.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int SignalNumber(const char* name) {
  const struct {
    const char* name;
    int number;
  } kSignals[] = {{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"XFSZ", SIGXFSZ}};
  for (const auto& s : kSignals) {
    if (std::strcmp(name, s.name) == 0) return s.number;
  }
  std::fprintf(stderr, "fault_run: unknown signal %s\n", name);
  std::exit(2);
}

int Status(int status) {
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Waits for the temporary file, stops the program, checks the file is
// still there, then sends the signal and continues the program.
int Interrupt(pid_t child, int inotify, const std::string& folder, int signal_number) {
  char buffer[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
  for (;;) {
    struct pollfd wait_for = {inotify, POLLIN, 0};
    int ready = poll(&wait_for, 1, 20);
    int status;
    if (ready <= 0) {
      if (waitpid(child, &status, WNOHANG) == child) {
        std::fprintf(stderr, "fault_run: no temporary file appeared\n");
        return 97;
      }
      continue;
    }
    ssize_t length = read(inotify, buffer, sizeof buffer);
    for (char* p = buffer; length > 0 && p < buffer + length;) {
      auto* event = reinterpret_cast<struct inotify_event*>(p);
      p += sizeof(struct inotify_event) + event->len;
      if (event->len == 0 || std::strncmp(event->name, ".ksspack-", 9) != 0) continue;
      kill(child, SIGSTOP);
      waitpid(child, &status, WUNTRACED);
      struct stat info;
      if (stat((folder + "/" + event->name).c_str(), &info) != 0) {
        std::fprintf(stderr, "fault_run: the temporary file was gone at the stop\n");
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
  }
}

}  // namespace

int main(int argc, char** argv) {
  int ignore = 0;
  int interrupt = 0;
  std::string folder;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--ignore") == 0 && i + 1 < argc) {
      ignore = SignalNumber(argv[++i]);
    } else if (std::strcmp(argv[i], "--interrupt") == 0 && i + 2 < argc) {
      interrupt = SignalNumber(argv[++i]);
      folder = argv[++i];
    } else {
      std::fprintf(stderr, "fault_run: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (i + 1 >= argc) {
    std::fprintf(stderr, "usage: ksspack_fault_run [--ignore SIG] [--interrupt SIG FOLDER] -- PROGRAM ARGS...\n");
    return 2;
  }
  int inotify = -1;
  if (interrupt != 0) {
    inotify = inotify_init1(IN_CLOEXEC);
    if (inotify < 0 || inotify_add_watch(inotify, folder.c_str(), IN_CREATE) < 0) {
      std::perror("fault_run: inotify");
      return 2;
    }
  }
  pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    if (ignore != 0) signal(ignore, SIG_IGN);
    execv(argv[i + 1], argv + i + 1);
    std::perror("fault_run: exec");
    _exit(127);
  }
  if (interrupt != 0) return Interrupt(child, inotify, folder, interrupt);
  int status;
  waitpid(child, &status, 0);
  return Status(status);
}
