// SPDX-License-Identifier: MIT
// One song per process, as a file manager converts: ksspack against its
// floor (ksspack_floor, same build: raw system calls, started with the C
// library alone) over many runs of one song each, with its own kit, on
// tmpfs. The goal is for the packages' programs (C++ run-time linked in):
//   ksspack_startup_bench build-package/amd64-deb/ksspack build/bench/ksspack_floor
// Two layouts, both programs copied into a folder:
//   driver beside   the folder holds MBDRV.BIN, found there first
//   driver here     the folder holds 1600 other names (as /usr/bin does)
//                   and no driver; the song's folder holds it
// Goal: the median run of ksspack within 1.5x of the floor's. With strace
// on PATH the system calls of one run are listed by name for both.
//   Usage: ksspack_startup_bench KSSPACK FLOOR [--runs N] [FOLDER]
// FOLDER (default /dev/shm, else the temp folder) receives a work folder,
// removed at the end. POSIX only.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "fixtures.h"

namespace {

constexpr double kGoal = 1.5;
constexpr int kOtherNames = 1600;

struct Layout {
  const char* label;
  std::string folder;  // where both programs lie
  std::vector<std::string> ksspack;
  std::vector<std::string> floor;
};

bool CopyProgram(const std::string& from, const std::string& to) {
  std::error_code error;
  return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                    error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ksspack_startup_bench KSSPACK FLOOR [--runs N] [FOLDER]\n");
    return 2;
  }
  int runs = 400;
  std::string where = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "";
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else {
      where = argv[i];
    }
  }
  std::error_code error;
  if (where.empty()) where = std::filesystem::temp_directory_path(error).string();
  std::string work = where + "/ksspack-startup-" + std::to_string(getpid()) + "/";
  std::string songs = work + "songs/";
  std::string beside = work + "beside/";
  std::string other = work + "other/";
  bool ok = std::filesystem::create_directory(work, error) &&
            std::filesystem::create_directory(songs, error) &&
            std::filesystem::create_directory(beside, error) &&
            std::filesystem::create_directory(other, error);
  DriverSpec driver;
  driver.size = 12000;
  SongSpec song;
  song.size = 8192;
  song.kitNameField = "SONG";
  ok = ok && WriteBytes(songs + "MBDRV.BIN", MakeDriver(driver)) &&
       WriteBytes(beside + "MBDRV.BIN", MakeDriver(driver)) &&
       WriteBytes(songs + "SONG.MBM", MakeSong(song)) &&
       WriteBytes(songs + "SONG.MBK", MakeKit(32824, 3));
  for (const std::string& folder : {beside, other}) {
    ok = ok && CopyProgram(argv[1], folder + "ksspack") && CopyProgram(argv[2], folder + "floor");
  }
  for (int i = 0; ok && i < kOtherNames; ++i) {
    int fd = open((other + "prog" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0755);
    ok = fd >= 0 && close(fd) == 0;
  }
  if (!ok) {
    std::fprintf(stderr, "startup_bench: cannot write the inputs in %s\n", work.c_str());
    std::filesystem::remove_all(work, error);
    return 1;
  }
  Layout layouts[] = {
      {"driver beside",
       beside,
       {beside + "ksspack", "SONG.MBM"},
       {beside + "floor", "-D", beside + "MBDRV.BIN", "SONG.MBM"}},
      {"driver here", other, {other + "ksspack", "SONG.MBM"}, {other + "floor", "SONG.MBM"}},
  };
  const std::string output = songs + "SONG.KSS";

  std::printf("one song per process, %d runs of each, alternating; milliseconds a run\n", runs);
  std::printf("%-14s %9s %9s %6s %9s %9s %6s %9s %9s\n", "layout", "ksspack", "floor", "ratio",
              "least", "least", "ratio", "cpu", "cpu");
  bool met = true;
  for (const Layout& layout : layouts) {
    std::vector<double> wall[2];
    std::vector<double> cpu[2];
    std::uint64_t hashes[2] = {0, 0};
    for (int run = 0; ok && run < runs; ++run) {
      for (int turn = 0; turn < 2; ++turn) {
        int program = (run + turn) % 2;
        unlink(output.c_str());
        bench::RunResult result = bench::Run(program == 0 ? layout.ksspack : layout.floor, songs);
        ok = result.ok;
        wall[program].push_back(result.seconds * 1e3);
        cpu[program].push_back(result.cpu_seconds * 1e3);
        if (run == 0) hashes[program] = bench::FileHash(output);
      }
    }
    if (!ok || hashes[0] != hashes[1] || hashes[0] == 0) {
      std::fprintf(stderr, "startup_bench: a run failed or wrote other bytes than the floor\n");
      ok = false;
      break;
    }
    double median[2] = {bench::Median(wall[0]), bench::Median(wall[1])};
    double least[2] = {bench::Least(wall[0]), bench::Least(wall[1])};
    bool layout_met = median[0] / median[1] <= kGoal;
    met = met && layout_met;
    std::printf("%-14s %9.3f %9.3f %6.2f %9.3f %9.3f %6.2f %9.3f %9.3f  %s\n", layout.label,
                median[0], median[1], median[0] / median[1], least[0], least[1],
                least[0] / least[1], bench::Median(cpu[0]), bench::Median(cpu[1]),
                layout_met ? "met" : "MISSED");
    std::fflush(stdout);
  }
  if (ok) {
    std::printf("goal: median within %.1fx of the floor: %s\n", kGoal, met ? "met" : "NOT met");
  }

  // Where the calls go: one run of each, by name.
  for (const Layout& layout : layouts) {
    if (!ok || bench::StracePath().empty()) break;
    unlink(output.c_str());
    auto calls = bench::SyscallCounts(layout.ksspack, songs);
    unlink(output.c_str());
    auto floor_calls = bench::SyscallCounts(layout.floor, songs);
    std::printf("\nsystem calls of one run, %s (strace -c): ksspack %ld, floor %ld\n", layout.label,
                bench::Total(calls), bench::Total(floor_calls));
    std::map<std::string, std::pair<long, long>> both;
    for (const auto& call : calls) both[call.first].first = call.second;
    for (const auto& call : floor_calls) both[call.first].second = call.second;
    std::string line;
    for (const auto& call : both) {
      char part[64];
      std::snprintf(part, sizeof part, "%s %ld/%ld", call.first.c_str(), call.second.first,
                    call.second.second);
      if (line.size() + std::strlen(part) > 76) {
        std::printf("  %s\n", line.c_str());
        line.clear();
      }
      line += line.empty() ? part : std::string(", ") + part;
    }
    if (!line.empty()) std::printf("  %s\n", line.c_str());
  }
  std::filesystem::remove_all(work, error);
  return ok ? 0 : 1;
}
