// SPDX-License-Identifier: MIT
// Conversion benchmark: one run of ksspack over a batch of generated songs,
// each with its kit, against ksspack_plain_copy, which only reads the same
// files and writes their bytes into as many output files. Prints the best
// of a few alternating rounds of each, their ratio (the goal is at most
// 1.15), and ksspack's peak memory for batches of growing size, which must
// stay flat: nothing is kept from one song to the next.
//   Usage: ksspack_convert_bench [SONGS [FOLDER]]
// SONGS defaults to 2000; FOLDER (default: the temp folder) receives a
// fresh work folder, removed at the end.
//
// With --shapes it times instead the shapes of a song collection kept in
// one folder, at 1000 and 5000 songs: each song with its own kit, no kit
// anywhere, all sharing DEFAULT.MBK, and a stored kit name ROCK whose file
// is rock.mbk (found by the letter-case lookup). The plain copy is given
// the same kit names to try, by their exact names. It prints each shape's
// ratio (goal: at most 1.25) and its growth from 1000 to 5000 songs (goal:
// at most 5.5, where linear is 5).
//   Usage: ksspack_convert_bench --shapes [FOLDER]
// POSIX only.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_songs.h"
#include "fixtures.h"

namespace {

constexpr int kDefaultSongs = 2000;
constexpr int kRounds = 7;
constexpr std::size_t kDriverSize = 12000;  // about the editor's driver
constexpr std::size_t kKitSize = 32824;

struct RunResult {
  bool ok = false;
  double seconds = 0.0;
  double cpu_seconds = 0.0;  // user and system time of the child
  long peak_kilobytes = 0;   // ru_maxrss of the child
};

// Runs `program` with `options` and then `songs` as its arguments in
// `folder` and waits; `quiet` sends its messages to /dev/null.
RunResult Run(const std::string& program, const std::vector<std::string>& songs,
              const std::string& folder, const std::vector<std::string>& options = {},
              bool quiet = false) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& option : options) argv.push_back(const_cast<char*>(option.c_str()));
  for (const std::string& song : songs) argv.push_back(const_cast<char*>(song.c_str()));
  argv.push_back(nullptr);
  RunResult result;
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    int null = quiet ? open("/dev/null", O_WRONLY) : -1;
    if (null >= 0) dup2(null, 2);
    if (chdir(folder.c_str()) == 0) execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (child < 0) return result;
  int status = 0;
  struct rusage usage = {};
  if (wait4(child, &status, 0, &usage) != child) return result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  result.peak_kilobytes = usage.ru_maxrss;
  return result;
}

// Songs S00000.MBM... of 1-16 KB, each naming its own kit S00000.MBK, so
// that the converter finds it under the first name it tries.
bool WriteBatch(const std::string& folder, int count, std::vector<std::string>* songs) {
  DriverSpec driver;
  driver.size = kDriverSize;
  if (!WriteBytes(folder + "MBDRV.BIN", MakeDriver(driver))) return false;
  for (int i = 0; i < count; ++i) {
    std::string base = folder + bench::SongName(i);
    if (!WriteBytes(base + ".MBM", bench::BenchSong(i)) ||
        !WriteBytes(base + ".MBK", MakeKit(kKitSize, static_cast<unsigned>(i)))) {
      return false;
    }
    songs->push_back(bench::SongName(i) + ".MBM");
  }
  return true;
}

// Removes the outputs of both programs, so every run creates its files.
void RemoveOutputs(const std::string& folder, int count) {
  std::error_code ignored;
  for (int i = 0; i < count; ++i) {
    std::filesystem::remove(folder + bench::SongName(i) + ".KSS", ignored);
    std::filesystem::remove(folder + bench::SongName(i) + ".CPY", ignored);
  }
}

bool Best(const std::string& program, const std::vector<std::string>& songs,
          const std::string& folder, RunResult* best, const std::vector<std::string>& options = {},
          bool quiet = false) {
  RemoveOutputs(folder, static_cast<int>(songs.size()));
  RunResult run = Run(program, songs, folder, options, quiet);
  if (!run.ok) {
    std::fprintf(stderr, "convert_bench: %s failed\n", program.c_str());
    return false;
  }
  if (!best->ok || run.seconds < best->seconds) *best = run;
  return true;
}

// One shape of a folder of songs: the kit name the songs store (empty for
// each song's own name), whether each song has its kit file, the one kit
// file the folder holds besides (or none), and the kit names the plain
// copy tries for each song.
struct Shape {
  const char* label;
  std::string kitNameField;
  bool own_kits;
  std::string shared_kit;
  std::vector<std::string> plain_options;
};

constexpr int kShapeRounds = 7;
constexpr double kShapeRatioGoal = 1.25;
constexpr double kShapeGrowthGoal = 5.5;

// Writes the driver and `count` songs of `shape` into `folder`.
bool WriteShape(const std::string& folder, const Shape& shape, int count,
                std::vector<std::string>* songs) {
  DriverSpec driver;
  driver.size = kDriverSize;
  if (!WriteBytes(folder + "MBDRV.BIN", MakeDriver(driver))) return false;
  if (!shape.shared_kit.empty() && !WriteBytes(folder + shape.shared_kit, MakeKit(kKitSize, 1))) {
    return false;
  }
  for (int i = 0; i < count; ++i) {
    std::string base = folder + bench::SongName(i);
    if (!WriteBytes(base + ".MBM", bench::BenchSong(i, shape.kitNameField))) return false;
    if (shape.own_kits && !WriteBytes(base + ".MBK", MakeKit(kKitSize, static_cast<unsigned>(i)))) {
      return false;
    }
    songs->push_back(bench::SongName(i) + ".MBM");
  }
  return true;
}

// The least wall-clock and the least CPU time of the rounds, each on its
// own: on a machine shared with other work the CPU time is the steadier.
struct ShapeTimes {
  double seconds[2] = {0.0, 0.0};  // ksspack, plain copy
  double cpu_seconds[2] = {0.0, 0.0};
};

bool TimeRound(const std::string& program, const std::vector<std::string>& songs,
               const std::string& folder, const std::vector<std::string>& options, int round,
               double* seconds, double* cpu_seconds) {
  RunResult run;
  if (!Best(program, songs, folder, &run, options, true)) return false;
  if (round == 0 || run.seconds < *seconds) *seconds = run.seconds;
  if (round == 0 || run.cpu_seconds < *cpu_seconds) *cpu_seconds = run.cpu_seconds;
  return true;
}

// The times of both programs over one shape of `count` songs, in a folder
// of its own under `base`.
bool TimeShape(const std::string& base, const Shape& shape, int count, ShapeTimes* times) {
  std::string folder = base + "shape-" + std::to_string(count) + "/";
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  std::vector<std::string> songs;
  bool ok =
      std::filesystem::create_directory(folder, error) && WriteShape(folder, shape, count, &songs);
  if (!ok) std::fprintf(stderr, "convert_bench: cannot write the songs in %s\n", folder.c_str());
  for (int round = 0; ok && round < kShapeRounds; ++round) {
    ok = TimeRound(KSSPACK_PLAIN_COPY, songs, folder, shape.plain_options, round,
                   &times->seconds[1], &times->cpu_seconds[1]) &&
         TimeRound(KSSPACK_PROGRAM, songs, folder, {}, round, &times->seconds[0],
                   &times->cpu_seconds[0]);
  }
  std::filesystem::remove_all(folder, error);
  return ok;
}

int RunShapes(const std::string& base) {
  // The plain copy is given the kit names that ksspack looks for, so
  // that the ratio shows what the lookups cost.
  const std::vector<std::string> kLookedFor = {"-k", "NOKIT.MBK", "-k", "@", "-k", "DEFAULT.MBK"};
  const Shape shapes[] = {
      {"each its own kit", "", true, "", {}},
      {"no kit anywhere", "NOKIT", false, "", kLookedFor},
      {"all share DEFAULT.MBK", "NOKIT", false, "DEFAULT.MBK", kLookedFor},
      {"stored ROCK, file rock.mbk", "ROCK", false, "rock.mbk", {"-k", "rock.mbk"}},
  };
  const int sizes[] = {1000, 5000};
  std::printf(
      "songs in one folder; least of %d alternating rounds, seconds of wall clock and of\n"
      "CPU (user + system)\n",
      kShapeRounds);
  std::printf("%-28s %5s %8s %8s %6s %8s %8s %6s\n", "shape", "songs", "ksspack", "plain", "ratio",
              "cpu", "cpu", "ratio");
  bool met = true;
  std::vector<std::string> growths;
  for (const Shape& shape : shapes) {
    ShapeTimes times[2];
    for (int size = 0; size < 2; ++size) {
      if (!TimeShape(base, shape, sizes[size], &times[size])) return 1;
      const ShapeTimes& t = times[size];
      double ratio = t.seconds[0] / t.seconds[1];
      met = met && ratio <= kShapeRatioGoal;
      std::printf("%-28s %5d %8.3f %8.3f %6.2f %8.3f %8.3f %6.2f\n", shape.label, sizes[size],
                  t.seconds[0], t.seconds[1], ratio, t.cpu_seconds[0], t.cpu_seconds[1],
                  t.cpu_seconds[0] / t.cpu_seconds[1]);
      std::fflush(stdout);
    }
    double growth = times[1].seconds[0] / times[0].seconds[0];
    met = met && growth <= kShapeGrowthGoal;
    char line[160];
    std::snprintf(line, sizeof line, "%-28s ksspack %4.1fx (cpu %4.1fx), plain %4.1fx (cpu %4.1fx)",
                  shape.label, growth, times[1].cpu_seconds[0] / times[0].cpu_seconds[0],
                  times[1].seconds[1] / times[0].seconds[1],
                  times[1].cpu_seconds[1] / times[0].cpu_seconds[1]);
    growths.emplace_back(line);
  }
  std::printf("growth from %d to %d songs (linear: 5.0x):\n", sizes[0], sizes[1]);
  for (const std::string& line : growths) std::printf("  %s\n", line.c_str());
  std::printf("goal: every wall-clock ratio at most %.2f, every growth at most %.1fx: %s\n",
              kShapeRatioGoal, kShapeGrowthGoal, met ? "met" : "NOT met");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--shapes") == 0) {
    std::error_code error;
    std::filesystem::path base =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path(error);
    std::string folder = (base / ("ksspack-shapes-" + std::to_string(getpid()))).string() + "/";
    if (!std::filesystem::create_directory(folder, error)) {
      std::fprintf(stderr, "convert_bench: cannot make %s\n", folder.c_str());
      return 1;
    }
    int status = RunShapes(folder);
    std::filesystem::remove_all(folder, error);
    return status;
  }
  int count = argc > 1 ? std::atoi(argv[1]) : kDefaultSongs;
  if (count < 10) {
    std::fprintf(stderr, "usage: ksspack_convert_bench [SONGS (10 or more) [FOLDER]]\n");
    return 2;
  }
  std::error_code error;
  std::filesystem::path base =
      argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path(error);
  std::string folder = (base / ("ksspack-bench-" + std::to_string(getpid()))).string() + "/";
  if (!std::filesystem::create_directory(folder, error)) {
    std::fprintf(stderr, "convert_bench: cannot make %s\n", folder.c_str());
    return 1;
  }
  std::vector<std::string> songs;
  bool ok = WriteBatch(folder, count, &songs);
  if (!ok) std::fprintf(stderr, "convert_bench: cannot write the songs in %s\n", folder.c_str());

  RunResult convert;
  RunResult copy;
  for (int round = 0; ok && round < kRounds; ++round) {
    ok = Best(KSSPACK_PLAIN_COPY, songs, folder, &copy) &&
         Best(KSSPACK_PROGRAM, songs, folder, &convert);
  }
  if (ok) {
    std::printf("songs: %d, each with a kit, in %s\n", count, folder.c_str());
    std::printf("ksspack:     %.3f s (best of %d; %.3f s CPU)\n", convert.seconds, kRounds,
                convert.cpu_seconds);
    std::printf("plain copy:  %.3f s (best of %d; %.3f s CPU)\n", copy.seconds, kRounds,
                copy.cpu_seconds);
    std::printf("ratio:       %.3f (goal: at most 1.15)\n", convert.seconds / copy.seconds);
    std::printf("peak memory: plain copy %ld KB\n", copy.peak_kilobytes);
  }
  // Peak memory of ksspack for a tenth, half and all of the batch.
  for (int part : {count / 10, count / 2, count}) {
    if (!ok) break;
    std::vector<std::string> some(songs.begin(), songs.begin() + part);
    RunResult run;
    ok = Best(KSSPACK_PROGRAM, some, folder, &run);
    if (ok) std::printf("peak memory: ksspack, %5d songs: %ld KB\n", part, run.peak_kilobytes);
  }
  std::filesystem::remove_all(folder, error);
  return ok ? 0 : 1;
}
