// Conversion benchmark: one run of ksspack over a batch of generated songs,
// each with its kit, against ksspack_plain_copy, which only reads the same
// files and writes their bytes into as many output files. Prints the best
// of a few alternating rounds of each, their ratio (the goal is at most
// 1.15), and ksspack's peak memory for batches of growing size, which must
// stay flat: nothing is kept from one song to the next.
//   Usage: ksspack_convert_bench [SONGS [FOLDER]]
// SONGS defaults to 2000; FOLDER (default: the temp folder) receives a
// fresh work folder, removed at the end. POSIX only.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// Runs `program` with `songs` as its arguments in `folder` and waits.
RunResult Run(const std::string& program, const std::vector<std::string>& songs,
              const std::string& folder) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& song : songs) argv.push_back(const_cast<char*>(song.c_str()));
  argv.push_back(nullptr);
  RunResult result;
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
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

std::string SongName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "S%05d", i);
  return name;
}

// Songs S00000.MBM... of 1-16 KB, each naming its own kit S00000.MBK, so
// that the converter finds it under the first name it tries.
bool WriteBatch(const std::string& folder, int count, std::vector<std::string>* songs) {
  DriverSpec driver;
  driver.size = kDriverSize;
  if (!WriteBytes(folder + "MBDRV.BIN", MakeDriver(driver))) return false;
  for (int i = 0; i < count; ++i) {
    SongSpec spec;
    spec.size = 1024 + static_cast<std::size_t>(i) * 7919 % 15360;
    spec.title = "BENCH " + SongName(i);
    spec.kit_name_field = SongName(i);
    spec.seed = static_cast<unsigned>(i);
    std::string base = folder + SongName(i);
    if (!WriteBytes(base + ".MBM", MakeSong(spec)) ||
        !WriteBytes(base + ".MBK", MakeKit(kKitSize, static_cast<unsigned>(i)))) {
      return false;
    }
    songs->push_back(SongName(i) + ".MBM");
  }
  return true;
}

// Removes the outputs of both programs, so every run creates its files.
void RemoveOutputs(const std::string& folder, int count) {
  std::error_code ignored;
  for (int i = 0; i < count; ++i) {
    std::filesystem::remove(folder + SongName(i) + ".KSS", ignored);
    std::filesystem::remove(folder + SongName(i) + ".CPY", ignored);
  }
}

bool Best(const std::string& program, const std::vector<std::string>& songs,
          const std::string& folder, RunResult* best) {
  RemoveOutputs(folder, static_cast<int>(songs.size()));
  RunResult run = Run(program, songs, folder);
  if (!run.ok) {
    std::fprintf(stderr, "convert_bench: %s failed\n", program.c_str());
    return false;
  }
  if (!best->ok || run.seconds < best->seconds) *best = run;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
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
    ok = Best(KSSPACK_PLAIN_COPY, songs, folder, &copy) && Best(KSSPACK_PROGRAM, songs, folder, &convert);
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
