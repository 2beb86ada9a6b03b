// SPDX-License-Identifier: MIT
// What the floor benchmarks share: starting a program by fork and exec,
// timing it, counting its system calls with strace, and comparing
// outputs. POSIX only; header only, so each benchmark stays one file.
#ifndef KSSPACK_BENCH_BENCH_UTIL_H_
#define KSSPACK_BENCH_BENCH_UTIL_H_

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

struct RunResult {
  bool ok = false;
  double seconds = 0.0;
  double cpu_seconds = 0.0;  // user and system time of the child
  long peak_kilobytes = 0;   // ru_maxrss of the child
};

// Forks and execs `argv` in `folder` with stderr (and stdout) on
// /dev/null; the child's pid, or -1.
inline pid_t Start(const std::vector<std::string>& args, const std::string& folder) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    if (chdir(folder.c_str()) == 0) execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

inline bool Waited(pid_t child, RunResult* result) {
  int status = 0;
  struct rusage usage = {};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return false;
  result->ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result->cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  result->peak_kilobytes = usage.ru_maxrss;
  return result->ok;
}

// One run of `args` (program first) in `folder`, timed.
inline RunResult Run(const std::vector<std::string>& args, const std::string& folder) {
  RunResult result;
  auto start = std::chrono::steady_clock::now();
  pid_t child = Start(args, folder);
  Waited(child, &result);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

// Several runs at once, as `xargs -P` starts them: the wall clock until
// the last ends; ok when all ended with status 0.
inline RunResult RunAtOnce(const std::vector<std::vector<std::string>>& runs,
                           const std::string& folder) {
  RunResult all;
  all.ok = true;
  auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> children;
  for (const auto& args : runs) children.push_back(Start(args, folder));
  for (pid_t child : children) {
    RunResult one;
    all.ok = Waited(child, &one) && all.ok;
    all.cpu_seconds += one.cpu_seconds;
  }
  all.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return all;
}

inline std::vector<std::string> Joined(const std::vector<std::string>& front,
                                       const std::vector<std::string>& back) {
  std::vector<std::string> all = front;
  all.insert(all.end(), back.begin(), back.end());
  return all;
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline double Least(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// FNV-1a of a file's bytes; 0 for a file that cannot be read.
inline std::uint64_t FileHash(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::uint64_t hash = 14695981039346656037ULL;
  unsigned char buffer[65536];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t i = 0; i < got; ++i) hash = (hash ^ buffer[i]) * 1099511628211ULL;
  }
  close(fd);
  return hash;
}

// The strace program on PATH, or empty.
inline std::string StracePath() {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    std::string candidate = (folder.empty() ? "." : folder) + "/strace";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

// The system calls of one run of `args` in `folder` by name, from
// `strace -c`; empty when strace is missing or the run fails.
inline std::map<std::string, long> SyscallCounts(const std::vector<std::string>& args,
                                                 const std::string& folder) {
  std::map<std::string, long> counts;
  std::string strace = StracePath();
  if (strace.empty()) return counts;
  char report[] = "/tmp/ksspack-strace-XXXXXX";
  int fd = mkstemp(report);
  if (fd < 0) return counts;
  close(fd);
  RunResult run = Run(Joined({strace, "-f", "-c", "-o", report}, args), folder);
  std::ifstream in(report);
  std::string line;
  // "% time seconds usecs/call calls [errors] syscall": calls is the
  // fourth field, the name the last.
  while (run.ok && std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    std::string word;
    while (fields >> word) words.push_back(word);
    if (words.size() < 5 || words.back() == "total" || words.back() == "syscall") continue;
    if (words[0].find_first_not_of("0123456789.") != std::string::npos) continue;
    counts[words.back()] += std::atol(words[3].c_str());
  }
  unlink(report);
  return counts;
}

inline long Total(const std::map<std::string, long>& counts) {
  long total = 0;
  for (const auto& count : counts) total += count.second;
  return total;
}

}  // namespace bench

#endif  // KSSPACK_BENCH_BENCH_UTIL_H_
