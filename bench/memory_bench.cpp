// SPDX-License-Identifier: MIT
// Peak memory of ksspack (the child's ru_maxrss) against what it is given:
// a kit file of 1 GiB (sparse; only the 32824 bytes written may be read),
// a run of 10000 songs in one process (nothing may pile up from song to
// song; they lie in 100 folders of 100, as albums do), and a song of 1 GiB
// (sparse, as an ISO image given by mistake would be: the song is copied
// in pieces, never held whole). The goal is one flat peak, whatever the
// size of the song or the kit or the number of songs: at most 8 MiB.
//
// The inputs are written by a child process that ends before the runs, and
// each run is started by fork and exec, so the child's peak starts from
// this program's small heap rather than from the inputs it generated.
//   Usage: ksspack_memory_bench PROGRAM [--check] [--song-mib N] [FOLDER]
// The big song has N MiB (1024 by default, 64 with --check, so that the
// guard stays fast: a song held whole still shows as 64 MiB of growth).
// FOLDER (default: the temp folder) receives a work folder, removed at the
// end; it must hold an output as big as the song. With --check the exit
// status is 1 when the 1 GiB kit, the 10000 songs or the big song raise
// the peak by more than kAllowedGrowth over a run of one song: a memory
// guard for ctest, independent of the machine's speed and of the system
// libraries' own footprint (what the 10000 songs need, some 1100 KiB,
// counts in that growth: see kAllowedGrowth). Without --check a run of
// 100000 songs follows (1000 folders of 100), and the bytes that each
// song past 10000 adds to the peak: the record of which song each output
// holds (goal: at most 48 bytes a song) and the song's argument, which
// the program holds as the system hands it over and as a string (some 60
// bytes). POSIX only.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

// KiB. 10000 songs take some 1100 KiB that they need (some 750 with a
// shared C++ run-time, whose start-up leaves more of the heap free): the
// record of which song each output holds (16 bytes a song, 32 while it is
// reordered), the arguments copied into strings, the command line itself
// and what the run keeps of each of their 100 folders. 2048 does not
// flake, and a leak of 150 bytes a song still shows.
constexpr long kAllowedGrowth = 2048;
constexpr long kGoal = 8192;  // KiB, for every case
constexpr int kManySongs = 10000;
constexpr int kMostSongs = 100000;
constexpr long long kBigSongMib = 1024;
constexpr long long kCheckSongMib = 64;
constexpr long long kHugeKit = 1LL << 30;

// Peak resident KiB of one run of PROGRAM ARGS started in FOLDER (where
// it finds the driver as its current folder), its output streams sent to
// /dev/null; -1 when it did not end with status 0.
long PeakOf(const std::string& program, const std::vector<std::string>& args,
            const std::string& folder) {
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    // Room on the stack for the arguments of the longest run.
    struct rlimit stack;
    if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY &&
        stack.rlim_cur < (64u << 20)) {
      stack.rlim_cur = stack.rlim_max == RLIM_INFINITY || stack.rlim_max >= (64u << 20)
                           ? (64u << 20)
                           : stack.rlim_max;
      setrlimit(RLIMIT_STACK, &stack);
    }
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0 && dup2(null, 1) >= 0 && dup2(null, 2) >= 0 && chdir(folder.c_str()) == 0) {
      execv(program.c_str(), argv.data());
    }
    _exit(127);
  }
  if (child < 0) return -1;
  int status = 0;
  struct rusage usage;
  std::memset(&usage, 0, sizeof usage);
  if (wait4(child, &status, 0, &usage) != child) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

std::string ManySong(int i) {
  char name[32];
  if (i < kManySongs) {
    std::snprintf(name, sizeof name, "F%02d/M%04d.MBM", i / 100, i);
  } else {
    std::snprintf(name, sizeof name, "G%03d/M%05d.MBM", i / 100, i);
  }
  return name;
}

// Every input, in FOLDER, the big song of `big_song` bytes. Runs in a
// child process of its own.
bool WriteInputs(const std::string& folder, long long big_song, int songs) {
  bool ok = WriteBytes(folder + "MBDRV.BIN", MakeDriver(DriverSpec()));
  SongSpec small;
  small.size = 600;
  small.kitNameField = "NONE";
  ok = ok && WriteBytes(folder + "ONE.MBM", MakeSong(small));
  small.kitNameField = "HUGE";
  ok = ok && WriteBytes(folder + "HUGESONG.MBM", MakeSong(small));
  // A sparse 1 GiB kit: whatever reads it whole shows it in its peak.
  int kit = open((folder + "HUGE.MBK").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ok = ok && kit >= 0 && ftruncate(kit, kHugeKit) == 0 && close(kit) == 0;
  // A song's fields, then a sparse rest: the output holds it all.
  SongSpec big;
  big.size = 4096;
  big.kitNameField = "NONE";
  ok = ok && WriteBytes(folder + "BIG.MBM", MakeSong(big));
  int song = open((folder + "BIG.MBM").c_str(), O_WRONLY);
  ok = ok && song >= 0 && ftruncate(song, big_song) == 0 && close(song) == 0;
  Bytes rock = MakeKit(32824, 1);
  for (int i = 0; ok && i < songs; ++i) {
    if (i % 100 == 0) {
      std::string album = ManySong(i).substr(0, ManySong(i).find('/') + 1);
      std::error_code error;
      ok = std::filesystem::create_directory(folder + album, error) &&
           WriteBytes(folder + album + "ROCK.MBK", rock);
    }
    SongSpec spec;
    spec.size = 600;
    spec.seed = static_cast<unsigned>(i);
    spec.kitNameField = i % 10 == 0 ? "ROCK" : "NONE";  // every tenth with a kit
    ok = ok && WriteBytes(folder + ManySong(i), MakeSong(spec));
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ksspack_memory_bench PROGRAM [--check] [--song-mib N] [FOLDER]\n");
    return 2;
  }
  std::string program = std::filesystem::absolute(argv[1]).string();
  bool check = false;
  long long song_mib = 0;
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
    } else if (std::strcmp(argv[i], "--song-mib") == 0 && i + 1 < argc) {
      song_mib = std::atoll(argv[++i]);
    } else {
      base = argv[i];
    }
  }
  if (song_mib <= 0) song_mib = check ? kCheckSongMib : kBigSongMib;
  const long long big_song = song_mib << 20;
  std::string folder = (base / ("ksspack-memory-" + std::to_string(getpid()))).string() + "/";
  if (!std::filesystem::create_directory(folder, error)) {
    std::fprintf(stderr, "memory_bench: cannot make %s\n", folder.c_str());
    return 1;
  }

  pid_t writer = fork();
  const int songs = check ? kManySongs : kMostSongs;
  if (writer == 0) _exit(WriteInputs(folder, big_song, songs) ? 0 : 1);
  int status = 0;
  bool ok = writer > 0 && waitpid(writer, &status, 0) == writer && WIFEXITED(status) &&
            WEXITSTATUS(status) == 0;
  std::vector<std::string> many;
  many.reserve(kManySongs);
  for (int i = 0; i < kManySongs; ++i) many.push_back(ManySong(i));
  if (!ok) {
    std::fprintf(stderr, "memory_bench: cannot write the inputs in %s\n", folder.c_str());
    std::filesystem::remove_all(folder, error);
    return 1;
  }

  struct Case {
    const char* what;
    std::vector<std::string> args;
    long peak;
  };
  const std::string big_label = "one song of " + std::to_string(song_mib) + " MiB";
  Case cases[] = {
      {"one song of 600 bytes, no kit", {"ONE.MBM"}, -1},
      {"one song with a 1 GiB kit", {"HUGESONG.MBM"}, -1},
      {"10000 songs in one run", many, -1},
      {big_label.c_str(), {"BIG.MBM"}, -1},
  };
  std::printf("%-34s %12s\n", "case", "peak KiB");
  for (Case& c : cases) {
    c.peak = PeakOf(program, c.args, folder);
    std::printf("%-34s %12ld\n", c.what, c.peak);
    ok = ok && c.peak > 0;
  }
  long most_peak = -1;
  if (ok && !check) {
    std::vector<std::string> most;
    most.reserve(kMostSongs);
    for (int i = 0; i < kMostSongs; ++i) most.push_back(ManySong(i));
    most_peak = PeakOf(program, most, folder);
    std::printf("%-34s %12ld\n", "100000 songs in one run", most_peak);
    ok = most_peak > 0;
  }
  std::filesystem::remove_all(folder, error);
  if (!ok) {
    std::fprintf(stderr, "memory_bench: a run failed\n");
    return 1;
  }

  bool met = true;
  for (const Case& c : cases) met = met && c.peak <= kGoal;
  std::printf("goal: every peak at most %ld KiB, flat whatever the song's size: %s\n", kGoal,
              met ? "met" : "missed");
  long kit_growth = cases[1].peak - cases[0].peak;
  long songs_growth = cases[2].peak - cases[0].peak;
  long song_growth = cases[3].peak - cases[0].peak;
  std::printf(
      "growth over one song: 1 GiB kit %+ld KiB, 10000 songs %+ld KiB, %lld MiB song "
      "%+ld KiB (allowed %ld)\n",
      kit_growth, songs_growth, song_mib, song_growth, kAllowedGrowth);
  if (most_peak > 0) {
    std::printf("each song past 10000: %.0f bytes (the record of outputs and the argument)\n",
                (most_peak - cases[2].peak) * 1024.0 / (kMostSongs - kManySongs));
  }
  if (check && (kit_growth > kAllowedGrowth || songs_growth > kAllowedGrowth ||
                song_growth > kAllowedGrowth)) {
    return 1;
  }
  return 0;
}
