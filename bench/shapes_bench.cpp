// SPDX-License-Identifier: MIT
// ksspack against its floor (ksspack_floor: the same files read, the same
// bytes written, the outputs made and replaced the same way, in raw system
// calls and nothing else) over the shapes of a song
// collection, each song of a shape in one run, on tmpfs, where the system
// calls are what the time is made of:
//   own kits         each song names its own kit file, which is there
//   no kit           the kit is missing, and so are the fallbacks
//   shared DEFAULT   the kit is missing, DEFAULT.MBK is there
//   lower-case kit   the song names ROCK, the file is rock.mbk (ksspack
//                    finds it through its letter-case index; the floor
//                    opens rock.mbk directly)
//   100 folders      own kits, 100 songs to a folder
//   own kits, again  as own kits, each output replacing an older one
// Goal: each single-folder shape within 1.05x of its floor, the 100
// folders within 1.08x (a song in another folder than the one before
// makes its output's folder be looked at anew). The floor with --stamps,
// which also makes the checks that ksspack promises (an fstat before and
// after each kit and the song are read, one of each output), is timed
// too: ksspack against it shows what is left of ksspack's own. Then 8 processes at once over one
// kit-less folder against one process over it (goal: no slower), and the
// songs of 9 folders of 22,000 other names taken in turn against the same
// songs folder by folder (goal: at most 1.5x). Every run is checked to
// write the floor's bytes; with strace on PATH the system calls per song
// of each shape are counted too.
//   Usage: ksspack_shapes_bench KSSPACK FLOOR [--songs N] [--rounds R]
//          [--only shapes|processes|in-turn] [FOLDER]
// FOLDER (default /dev/shm, else the temp folder) receives a work folder,
// removed at the end. Exits 1 when a run fails or writes other bytes than
// the floor; a missed goal is printed, not an error. POSIX only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_songs.h"
#include "bench_util.h"
#include "fixtures.h"

namespace {

constexpr double kFolderGoal = 1.05;
constexpr double kFoldersGoal = 1.08;
constexpr double kInTurnGoal = 1.5;
constexpr int kProcesses = 8;
constexpr int kInTurnFolders = 9;
constexpr int kOtherNames = 22000;
constexpr int kStracedSongs = 1000;
constexpr std::size_t kDriverSize = 12000;  // about the editor's driver
constexpr std::size_t kKitSize = 32824;

std::string g_ksspack;
std::string g_floor;
int g_rounds = 7;
bool g_all_same = true;  // every output as the floor's

std::string OutputOf(const std::string& song) { return song.substr(0, song.size() - 4) + ".KSS"; }

struct Shape {
  const char* label;
  std::string kit_field;   // empty: each song's own name
  bool own_kits;           // each song's own kit file is there
  std::string folder_kit;  // one kit file in the folder besides, or none
  int per_folder;          // songs to a folder; 0: all in one
  bool replacing;          // outputs stay between runs
  std::vector<std::string> floor_options;
  double goal;  // ksspack's least time over the floor's
};

// The driver in `base` and `count` songs of `shape` below it; the song
// paths, relative to `base`, go to `songs`.
bool WriteShape(const std::string& base, const Shape& shape, int count,
                std::vector<std::string>* songs) {
  DriverSpec driver;
  driver.size = kDriverSize;
  if (!WriteBytes(base + "MBDRV.BIN", MakeDriver(driver))) return false;
  Bytes shared = MakeKit(kKitSize, 1);
  for (int i = 0; i < count; ++i) {
    std::string folder;
    if (shape.per_folder > 0) {
      char name[16];
      std::snprintf(name, sizeof name, "F%03d/", i / shape.per_folder);
      folder = name;
    }
    if (i == 0 || (shape.per_folder > 0 && i % shape.per_folder == 0)) {
      std::error_code error;
      std::filesystem::create_directories(base + folder, error);
      if (!shape.folder_kit.empty() && !WriteBytes(base + folder + shape.folder_kit, shared)) {
        return false;
      }
    }
    std::string song = folder + bench::SongName(i);
    if (!WriteBytes(base + song + ".MBM", bench::BenchSong(i, shape.kit_field))) return false;
    if (shape.own_kits &&
        !WriteBytes(base + song + ".MBK", MakeKit(kKitSize, static_cast<unsigned>(i)))) {
      return false;
    }
    songs->push_back(song + ".MBM");
  }
  return true;
}

void RemoveOutputs(const std::string& base, const std::vector<std::string>& songs) {
  for (const std::string& song : songs) unlink((base + OutputOf(song)).c_str());
}

std::vector<std::uint64_t> OutputHashes(const std::string& base,
                                        const std::vector<std::string>& songs) {
  std::vector<std::uint64_t> hashes;
  for (const std::string& song : songs) hashes.push_back(bench::FileHash(base + OutputOf(song)));
  return hashes;
}

// The programs timed: ksspack, its floor, and the floor with stamps.
constexpr int kPrograms = 3;

struct Times {
  std::vector<double> wall[kPrograms];
  std::vector<double> cpu[kPrograms];
};

std::vector<std::string> Command(int program, const std::vector<std::string>& floor_options,
                                 const std::vector<std::string>& songs) {
  if (program == 0) return bench::Joined({g_ksspack}, songs);
  std::vector<std::string> floor = {g_floor};
  if (program == 2) floor.emplace_back("--stamps");
  return bench::Joined(bench::Joined(floor, floor_options), songs);
}

// Rounds of the programs over `songs` in `base`, in turning order; the
// first round also compares their outputs.
bool TimeAll(const std::string& base, const std::vector<std::string>& songs,
             const std::vector<std::string>& floor_options, bool replacing, Times* times) {
  std::vector<std::uint64_t> hashes[kPrograms];
  for (int round = 0; round < g_rounds; ++round) {
    for (int turn = 0; turn < kPrograms; ++turn) {
      int program = (round + turn) % kPrograms;
      if (!replacing) RemoveOutputs(base, songs);
      bench::RunResult run = bench::Run(Command(program, floor_options, songs), base);
      if (!run.ok) {
        std::fprintf(stderr, "shapes_bench: %s failed in %s\n",
                     program == 0 ? "ksspack" : "the floor", base.c_str());
        return false;
      }
      times->wall[program].push_back(run.seconds);
      times->cpu[program].push_back(run.cpu_seconds);
      if (round == 0) hashes[program] = OutputHashes(base, songs);
    }
    if (round == 0 && (hashes[0] != hashes[1] || hashes[0] != hashes[2])) {
      std::fprintf(stderr, "shapes_bench: ksspack and the floor wrote other bytes in %s\n",
                   base.c_str());
      g_all_same = false;
    }
  }
  return true;
}

// System calls per song of both programs: a run of kStracedSongs + 1
// songs less a run of one, so that what a run does once drops out.
struct PerSong {
  std::map<std::string, double> calls[2];
  double total[2] = {0, 0};
};

bool CountPerSong(const std::string& base, const std::vector<std::string>& songs,
                  const std::vector<std::string>& floor_options, bool replacing, PerSong* per) {
  if (bench::StracePath().empty() || songs.size() <= kStracedSongs) return false;
  std::vector<std::string> one(songs.begin(), songs.begin() + 1);
  std::vector<std::string> many(songs.begin(), songs.begin() + kStracedSongs + 1);
  for (int program = 0; program < 2; ++program) {
    if (!replacing) RemoveOutputs(base, songs);
    auto few = bench::SyscallCounts(Command(program, floor_options, one), base);
    if (!replacing) RemoveOutputs(base, songs);
    auto lots = bench::SyscallCounts(Command(program, floor_options, many), base);
    if (few.empty() || lots.empty()) return false;
    for (const auto& count : lots) {
      double each = static_cast<double>(count.second - few[count.first]) / kStracedSongs;
      if (each > 0.005) per->calls[program][count.first] = each;
      per->total[program] += each;
    }
  }
  return true;
}

std::string PerSongDifference(const PerSong& per) {
  std::map<std::string, std::pair<double, double>> both;
  for (int program = 0; program < 2; ++program) {
    for (const auto& call : per.calls[program]) {
      (program == 0 ? both[call.first].first : both[call.first].second) = call.second;
    }
  }
  std::string text;
  for (const auto& call : both) {
    if (call.second.first == call.second.second) continue;
    char part[80];
    std::snprintf(part, sizeof part, " %s %.2g/%.2g", call.first.c_str(), call.second.first,
                  call.second.second);
    text += part;
  }
  return text.empty() ? " none" : text;
}

void PrintRow(const char* label, std::size_t songs, const Times& t, double goal, bool* met) {
  double least[2] = {bench::Least(t.wall[0]), bench::Least(t.wall[1])};
  double median[2] = {bench::Median(t.wall[0]), bench::Median(t.wall[1])};
  double cpu[2] = {bench::Least(t.cpu[0]), bench::Least(t.cpu[1])};
  double ratio = least[0] / least[1];
  bool ok = ratio <= goal;
  *met = *met && ok;
  std::printf("%-22s %6zu %8.3f %8.3f %6.3f %8.3f %8.3f %6.3f %6.3f %6.3f  %s\n", label, songs,
              least[0], least[1], ratio, median[0], median[1], median[0] / median[1],
              cpu[0] / cpu[1], least[0] / bench::Least(t.wall[2]), ok ? "met" : "MISSED");
  std::fflush(stdout);
}

bool RunShapes(const std::string& work, int count, bool* met) {
  const Shape shapes[] = {
      {"own kits", "", true, "", 0, false, {}, kFolderGoal},
      {"no kit", "NOKIT", false, "", 0, false, {}, kFolderGoal},
      {"shared DEFAULT.MBK", "NOKIT", false, "DEFAULT.MBK", 0, false, {}, kFolderGoal},
      {"lower-case kit file", "ROCK", false, "rock.mbk", 0, false, {"-k", "rock.mbk"}, kFolderGoal},
      {"100 folders", "", true, "", 100, false, {}, kFoldersGoal},
      {"own kits, replacing", "", true, "", 0, true, {}, kFolderGoal},
  };
  std::printf(
      "Shapes, each in one run; least and median of %d rounds, wall seconds; goal: "
      "least within %.2fx of the floor (%.2fx in 100 folders)\n",
      g_rounds, kFolderGoal, kFoldersGoal);
  std::printf("%-22s %6s %8s %8s %6s %8s %8s %6s %6s %6s\n", "shape", "songs", "ksspack", "floor",
              "ratio", "median", "median", "ratio", "cpu", "stamps");
  std::vector<std::string> calls;
  for (const Shape& shape : shapes) {
    std::string base = work + "shape/";
    std::error_code error;
    std::filesystem::remove_all(base, error);
    std::filesystem::create_directory(base, error);
    std::vector<std::string> songs;
    if (!WriteShape(base, shape, count, &songs)) {
      std::fprintf(stderr, "shapes_bench: cannot write the songs in %s\n", base.c_str());
      return false;
    }
    if (shape.replacing) RemoveOutputs(base, songs);
    if (shape.replacing && !bench::Run(Command(1, shape.floor_options, songs), base).ok) {
      return false;
    }
    Times times;
    if (!TimeAll(base, songs, shape.floor_options, shape.replacing, &times)) return false;
    PrintRow(shape.label, songs.size(), times, shape.goal, met);
    PerSong per;
    if (CountPerSong(base, songs, shape.floor_options, shape.replacing, &per)) {
      char line[512];
      std::snprintf(line, sizeof line, "%-22s %5.1f %5.1f  differing (ksspack/floor):%s",
                    shape.label, per.total[0], per.total[1], PerSongDifference(per).c_str());
      calls.emplace_back(line);
    }
    std::filesystem::remove_all(base, error);
  }
  if (!calls.empty()) {
    std::printf("\nSystem calls per song (strace -c, %d songs less one)\n%-22s %5s %5s\n",
                kStracedSongs, "shape", "kss", "floor");
    for (const std::string& line : calls) std::printf("%s\n", line.c_str());
  }
  return true;
}

// The songs split into `parts` runs of consecutive songs, as xargs -n.
std::vector<std::vector<std::string>> Split(int program, const std::vector<std::string>& songs,
                                            int parts) {
  std::vector<std::vector<std::string>> runs;
  std::size_t each = (songs.size() + parts - 1) / parts;
  for (std::size_t start = 0; start < songs.size(); start += each) {
    std::vector<std::string> part(songs.begin() + start,
                                  songs.begin() + std::min(songs.size(), start + each));
    runs.push_back(Command(program, {}, part));
  }
  return runs;
}

bool RunProcesses(const std::string& work, int count, bool* met) {
  std::string base = work + "processes/";
  std::error_code error;
  std::filesystem::create_directory(base, error);
  const Shape no_kit = {"no kit", "NOKIT", false, "", 0, false, {}, kFolderGoal};
  std::vector<std::string> songs;
  if (!WriteShape(base, no_kit, count, &songs)) return false;
  // Per program: one process, then kProcesses at once.
  std::vector<double> wall[2][2];
  for (int round = 0; round < g_rounds; ++round) {
    for (int turn = 0; turn < 4; ++turn) {
      int program = (round + turn) % 2;
      int shape = turn / 2;
      RemoveOutputs(base, songs);
      bench::RunResult run = shape == 0 ? bench::Run(Command(program, {}, songs), base)
                                        : bench::RunAtOnce(Split(program, songs, kProcesses), base);
      if (!run.ok) {
        std::fprintf(stderr, "shapes_bench: a run of %d processes failed\n", shape ? 8 : 1);
        return false;
      }
      wall[program][shape].push_back(run.seconds);
    }
  }
  std::filesystem::remove_all(base, error);
  double ratio = bench::Least(wall[0][1]) / bench::Least(wall[0][0]);
  bool ok = ratio <= 1.0;
  *met = *met && ok;
  std::printf(
      "\n%d processes at once over one kit-less folder of %zu songs against one process"
      " (least of %d)\n",
      kProcesses, songs.size(), g_rounds);
  std::printf("  ksspack: one %.3f s, %d at once %.3f s: %.3fx (goal: at most 1.00) %s\n",
              bench::Least(wall[0][0]), kProcesses, bench::Least(wall[0][1]), ratio,
              ok ? "met" : "MISSED");
  std::printf("  floor:   one %.3f s, %d at once %.3f s: %.3fx; ksspack/floor at once %.3fx\n",
              bench::Least(wall[1][0]), kProcesses, bench::Least(wall[1][1]),
              bench::Least(wall[1][1]) / bench::Least(wall[1][0]),
              bench::Least(wall[0][1]) / bench::Least(wall[1][1]));
  return true;
}

bool RunInTurn(const std::string& work, int count, bool* met) {
  std::string base = work + "in-turn/";
  std::error_code error;
  std::filesystem::create_directory(base, error);
  DriverSpec driver;
  driver.size = kDriverSize;
  if (!WriteBytes(base + "MBDRV.BIN", MakeDriver(driver))) return false;
  int per_folder = count / kInTurnFolders;
  std::vector<std::vector<std::string>> folders(kInTurnFolders);
  for (int f = 0; f < kInTurnFolders; ++f) {
    std::string folder = "D" + std::to_string(f) + "/";
    std::filesystem::create_directory(base + folder, error);
    // Other names: half of them spelled like kits, which the index keeps.
    for (int i = 0; i < kOtherNames; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, i % 2 ? "other%05d.dat" : "sample%05d.mbk", i);
      int fd = open((base + folder + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) return false;
      close(fd);
    }
    for (int i = 0; i < per_folder; ++i) {
      std::string song = folder + bench::SongName(i) + ".MBM";
      if (!WriteBytes(base + song, bench::BenchSong(i, "NOKIT"))) return false;
      folders[f].push_back(song);
    }
  }
  std::vector<std::string> by_folder;
  std::vector<std::string> in_turn;
  for (const auto& folder : folders)
    by_folder.insert(by_folder.end(), folder.begin(), folder.end());
  for (int i = 0; i < per_folder; ++i) {
    for (const auto& folder : folders) in_turn.push_back(folder[i]);
  }
  std::vector<double> wall[2][2];  // program, order (folder by folder, in turn)
  for (int round = 0; round < g_rounds; ++round) {
    for (int turn = 0; turn < 4; ++turn) {
      int program = (round + turn) % 2;
      int order = turn / 2;
      RemoveOutputs(base, by_folder);
      bench::RunResult run = bench::Run(Command(program, {}, order ? in_turn : by_folder), base);
      if (!run.ok) return false;
      wall[program][order].push_back(run.seconds);
    }
  }
  std::filesystem::remove_all(base, error);
  double ratio = bench::Least(wall[0][1]) / bench::Least(wall[0][0]);
  bool ok = ratio <= kInTurnGoal;
  *met = *met && ok;
  std::printf(
      "\n%zu songs of %d folders of %d other names, taken in turn against folder by "
      "folder (least of %d)\n",
      in_turn.size(), kInTurnFolders, kOtherNames, g_rounds);
  std::printf("  ksspack: by folder %.3f s, in turn %.3f s: %.3fx (goal: at most %.1f) %s\n",
              bench::Least(wall[0][0]), bench::Least(wall[0][1]), ratio, kInTurnGoal,
              ok ? "met" : "MISSED");
  std::printf("  floor:   by folder %.3f s, in turn %.3f s; ksspack/floor in turn %.3fx\n",
              bench::Least(wall[1][0]), bench::Least(wall[1][1]),
              bench::Least(wall[0][1]) / bench::Least(wall[1][1]));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(
        stderr,
        "usage: ksspack_shapes_bench KSSPACK FLOOR [--songs N] [--rounds R] [--only SECTION] "
        "[FOLDER]\n");
    return 2;
  }
  g_ksspack = std::filesystem::absolute(argv[1]).string();
  g_floor = std::filesystem::absolute(argv[2]).string();
  int count = 10000;
  std::string only;
  std::string where = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "";
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--songs") == 0 && i + 1 < argc) {
      count = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      g_rounds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else {
      where = argv[i];
    }
  }
  if (count < 2 * kInTurnFolders || g_rounds < 1) {
    std::fprintf(stderr, "shapes_bench: too few songs or rounds\n");
    return 2;
  }
  std::error_code error;
  if (where.empty()) where = std::filesystem::temp_directory_path(error).string();
  std::string work = where + "/ksspack-shapes-" + std::to_string(getpid()) + "/";
  if (!std::filesystem::create_directory(work, error)) {
    std::fprintf(stderr, "shapes_bench: cannot make %s\n", work.c_str());
    return 1;
  }
  std::printf("work folder %s\n", work.c_str());
  bool met = true;
  bool ok = (!only.empty() && only != "shapes") || RunShapes(work, count, &met);
  ok = ok && ((!only.empty() && only != "processes") || RunProcesses(work, count, &met));
  ok = ok && ((!only.empty() && only != "in-turn") || RunInTurn(work, count, &met));
  std::filesystem::remove_all(work, error);
  if (!ok) return 1;
  std::printf("\noutputs byte-identical to the floor's: %s\n", g_all_same ? "yes" : "NO");
  std::printf("every goal: %s\n", met ? "met" : "NOT met");
  return g_all_same ? 0 : 1;
}
