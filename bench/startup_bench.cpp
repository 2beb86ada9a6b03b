// SPDX-License-Identifier: MIT
// One song per process, as a file manager converts: ksspack against its
// floor (ksspack_floor, same build: raw system calls, started with the C
// library alone) over many runs of one song each, with its own kit, on
// tmpfs, in a UTF-8 locale (C.UTF-8, where there is one). Several builds
// of ksspack can be timed in one go against the same floor: the .deb's
// program and the one of README's source recipe, as the target
// bench_startup does (cmake --build BUILD --target bench_startup):
//   ksspack_startup_bench BUILD/ksspack BUILD/bench/ksspack_floor
//     --also "source recipe=BUILD/bench/source-recipe/ksspack"
//     --also ".deb=build-package/amd64-deb/ksspack"
// (a program that is not there is passed over with a note). Three
// layouts, each program copied into it:
//   installed      as the .deb installs it: the program in lib/ksspack/,
//                  started by its link in bin/, MBDRV.BIN there a link to
//                  the driver in another folder (/usr/local/lib/ksspack)
//   driver beside  the program's folder holds MBDRV.BIN (a tarball, or a
//                  source build installed by cmake --install)
//   driver here    the program lies among 1600 other names (as in
//                  /usr/bin) with no driver, which is in the song's
//                  folder: the program's folder is read once for a
//                  driver in another letter case
// Goal: the median run of ksspack within 1.15x of the floor's in the
// first two layouts; 1.5x in the third, which reads a folder that the
// floor does not. With strace on PATH the system calls of one run are
// listed by name for each program and the floor.
//   Usage: ksspack_startup_bench KSSPACK FLOOR [--also LABEL=KSSPACK]...
//          [--runs N] [FOLDER]
// FOLDER (default /dev/shm, else the temp folder) receives a work folder,
// removed at the end. POSIX only.
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_util.h"
#include "fixtures.h"

namespace {

constexpr double kGoal = 1.15;
constexpr double kOtherNamesGoal = 1.5;
constexpr int kOtherNames = 1600;

struct Program {
  std::string label;
  std::string path;
};

// Where a layout's copies of the programs lie, and how each is started.
struct Layout {
  const char* label;
  double goal;
  std::vector<std::string> ksspack;  // the command, less the program
  std::vector<std::string> floor;
  std::string ksspack_at;  // where the copy of a ksspack goes
  std::string started_as;  // the path it is started by
  std::string floor_at;
};

bool CopyProgram(const std::string& from, const std::string& to) {
  std::error_code error;
  return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                    error);
}

bool MakeFolders(const std::vector<std::string>& folders) {
  std::error_code error;
  for (const std::string& folder : folders) {
    std::filesystem::create_directories(folder, error);
    if (error) return false;
  }
  return true;
}

// The calls of one run of each command, by name, side by side.
void PrintCalls(const std::vector<std::string>& labels,
                const std::vector<std::map<std::string, long>>& counts) {
  std::string heading;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    heading += (i ? ", " : "") + labels[i] + " " + std::to_string(bench::Total(counts[i]));
  }
  std::printf("  %s\n", heading.c_str());
  std::map<std::string, std::vector<long>> all;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    for (const auto& call : counts[i]) {
      auto& row = all[call.first];
      row.resize(counts.size(), 0);
      row[i] = call.second;
    }
  }
  std::string line;
  for (auto& call : all) {
    call.second.resize(counts.size(), 0);
    std::string part = call.first + " ";
    for (std::size_t i = 0; i < call.second.size(); ++i) {
      part += (i ? "/" : "") + std::to_string(call.second[i]);
    }
    if (line.size() + part.size() > 76) {
      std::printf("  %s\n", line.c_str());
      line.clear();
    }
    line += line.empty() ? part : ", " + part;
  }
  if (!line.empty()) std::printf("  %s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: ksspack_startup_bench KSSPACK FLOOR [--also LABEL=KSSPACK]... "
                 "[--runs N] [FOLDER]\n");
    return 2;
  }
  int runs = 400;
  std::vector<Program> programs = {{"this build", argv[1]}};
  std::string where = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "";
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--also") == 0 && i + 1 < argc) {
      std::string also = argv[++i];
      std::size_t equals = also.find('=');
      Program program = {also.substr(0, equals), also.substr(equals + 1)};
      if (equals == std::string::npos) program = {also, also};
      if (access(program.path.c_str(), X_OK) == 0) {
        programs.push_back(program);
      } else {
        std::printf("%s: %s is not built, passed over\n", program.label.c_str(),
                    program.path.c_str());
      }
    } else {
      where = argv[i];
    }
  }
  // The runs' locale: a UTF-8 one, as most users have.
  const char* locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr ? "C.UTF-8" : "C";
  std::setlocale(LC_CTYPE, "C");
  setenv("LC_ALL", locale, 1);

  std::error_code error;
  if (where.empty()) where = std::filesystem::temp_directory_path(error).string();
  std::string work = where + "/ksspack-startup-" + std::to_string(getpid()) + "/";
  std::string songs = work + "songs/";
  std::string beside = work + "beside/";
  std::string other = work + "other/";
  std::string prefix = work + "usr/";
  std::string admin = work + "usr/local/lib/ksspack/";
  bool ok = MakeFolders({songs, beside, other, prefix + "bin", prefix + "lib/ksspack", admin});
  DriverSpec driver;
  driver.size = 12000;
  SongSpec song;
  song.size = 8192;
  song.kitNameField = "SONG";
  ok = ok && WriteBytes(songs + "MBDRV.BIN", MakeDriver(driver)) &&
       WriteBytes(beside + "MBDRV.BIN", MakeDriver(driver)) &&
       WriteBytes(admin + "MBDRV.BIN", MakeDriver(driver)) &&
       WriteBytes(songs + "SONG.MBM", MakeSong(song)) &&
       WriteBytes(songs + "SONG.MBK", MakeKit(32824, 3));
  // The .deb's links: bin/ksspack to the program, the driver's names
  // beside the program to the administrator's folder (MBR143.001 leads
  // nowhere).
  ok = ok && symlink("../lib/ksspack/ksspack", (prefix + "bin/ksspack").c_str()) == 0;
  for (const char* name : {"MBDRV.BIN", "MBR143.001"}) {
    ok = ok && symlink((admin + name).c_str(), (prefix + "lib/ksspack/" + name).c_str()) == 0;
  }
  for (int i = 0; ok && i < kOtherNames; ++i) {
    int fd = open((other + "prog" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0755);
    ok = fd >= 0 && close(fd) == 0;
  }
  const std::string installed = prefix + "lib/ksspack/";
  Layout layouts[] = {
      {"installed",
       kGoal,
       {"SONG.MBM"},
       {"-D", installed + "MBDRV.BIN", "SONG.MBM"},
       installed + "ksspack",
       prefix + "bin/ksspack",
       installed + "floor"},
      {"driver beside",
       kGoal,
       {"SONG.MBM"},
       {"-D", beside + "MBDRV.BIN", "SONG.MBM"},
       beside + "ksspack",
       beside + "ksspack",
       beside + "floor"},
      {"driver here",
       kOtherNamesGoal,
       {"SONG.MBM"},
       {"SONG.MBM"},
       other + "ksspack",
       other + "ksspack",
       other + "floor"},
  };
  for (const Layout& layout : layouts) ok = ok && CopyProgram(argv[2], layout.floor_at);
  if (!ok) {
    std::fprintf(stderr, "startup_bench: cannot write the inputs in %s\n", work.c_str());
    std::filesystem::remove_all(work, error);
    return 1;
  }
  const std::string output = songs + "SONG.KSS";

  std::printf("one song per process, LC_ALL=%s, %d runs of each, alternating; ms a run\n", locale,
              runs);
  std::printf("%-14s %-13s %8s %8s %6s %8s %8s %6s %7s %7s\n", "program", "layout", "ksspack",
              "floor", "ratio", "least", "least", "ratio", "cpu", "cpu");
  bool met = true;
  std::vector<std::string> call_labels;
  std::vector<std::map<std::string, long>> call_counts[3];
  for (const Program& program : programs) {
    for (std::size_t l = 0; ok && l < 3; ++l) {
      const Layout& layout = layouts[l];
      ok = CopyProgram(program.path, layout.ksspack_at);
      const std::vector<std::string> commands[2] = {
          bench::Joined({layout.started_as}, layout.ksspack),
          bench::Joined({layout.floor_at}, layout.floor)};
      std::vector<double> wall[2];
      std::vector<double> cpu[2];
      std::uint64_t hashes[2] = {0, 0};
      for (int run = 0; ok && run < runs; ++run) {
        for (int turn = 0; turn < 2; ++turn) {
          int which = (run + turn) % 2;
          unlink(output.c_str());
          bench::RunResult result = bench::Run(commands[which], songs);
          ok = result.ok;
          wall[which].push_back(result.seconds * 1e3);
          cpu[which].push_back(result.cpu_seconds * 1e3);
          if (run == 0) hashes[which] = bench::FileHash(output);
        }
      }
      if (!ok || hashes[0] != hashes[1] || hashes[0] == 0) {
        std::fprintf(stderr,
                     "startup_bench: a run of %s failed or wrote other bytes than the floor\n",
                     program.label.c_str());
        ok = false;
        break;
      }
      double median[2] = {bench::Median(wall[0]), bench::Median(wall[1])};
      double least[2] = {bench::Least(wall[0]), bench::Least(wall[1])};
      bool layout_met = median[0] / median[1] <= layout.goal;
      met = met && layout_met;
      std::printf("%-14s %-13s %8.3f %8.3f %6.2f %8.3f %8.3f %6.2f %7.3f %7.3f  %s (%.2f)\n",
                  program.label.c_str(), layout.label, median[0], median[1], median[0] / median[1],
                  least[0], least[1], least[0] / least[1], bench::Median(cpu[0]),
                  bench::Median(cpu[1]), layout_met ? "met" : "MISSED", layout.goal);
      std::fflush(stdout);
      if (bench::StracePath().empty()) continue;
      // Where the calls go: one run of each, by name.
      if (call_counts[l].empty()) {
        unlink(output.c_str());
        call_counts[l].push_back(bench::SyscallCounts(commands[1], songs));
      }
      unlink(output.c_str());
      call_counts[l].push_back(bench::SyscallCounts(commands[0], songs));
    }
    call_labels.push_back(program.label);
  }
  if (ok) {
    std::printf("goal: median within %.2fx of the floor (%.1fx among other names): %s\n", kGoal,
                kOtherNamesGoal, met ? "met" : "NOT met");
  }
  for (std::size_t l = 0; ok && l < 3 && !call_counts[l].empty(); ++l) {
    std::vector<std::string> labels = {"floor"};
    labels.insert(labels.end(), call_labels.begin(), call_labels.end());
    std::printf("\nsystem calls of one run, %s (strace -f -c), floor/%s:\n", layouts[l].label,
                call_labels.size() == 1 ? "ksspack" : "each program in turn");
    PrintCalls(labels, call_counts[l]);
  }
  std::filesystem::remove_all(work, error);
  return ok ? 0 : 1;
}
