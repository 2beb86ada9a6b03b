// SPDX-License-Identifier: MIT
// The yardstick of the conversion benchmarks: the least a converter has to
// do with the same files. It reads MBDRV.BIN of the current folder once,
// then for every song path SONG.MBM reads the song and a kit whole and
// writes the driver, the kit and the song into SONG.CPY, with raw system
// calls only and made as ksspack makes its outputs (bench/raw_files.h: an
// unnamed file linked to its name, or a temporary name renamed over an
// older copy). The kit is SONG.MBK; with -k options it is the first of the
// names given that opens, tried in order by their exact names ("@" stands
// for SONG.MBK), and a song whose kit names all fail is written without
// one.
//   Usage: ksspack_plain_copy [-k KIT]... SONG.MBM...
// Exits 1 when a file cannot be read or written, else 0.
#include <sys/uio.h>

#include <cstring>
#include <string>
#include <vector>

#include "raw_files.h"

namespace {

std::string WithExtension(const std::string& path, const char* extension) {
  std::size_t dot = path.rfind('.');
  std::size_t slash = path.rfind('/');
  bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_extension ? path.substr(0, dot) : path) + extension;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> kits;
  int first_song = 1;
  while (first_song + 1 < argc && std::strcmp(argv[first_song], "-k") == 0) {
    kits.emplace_back(argv[first_song + 1]);
    first_song += 2;
  }
  // Without -k the song's own kit must be there.
  bool kit_required = kits.empty();
  if (kit_required) kits.emplace_back("@");
  std::vector<unsigned char> driver;
  if (!bench::ReadFile("MBDRV.BIN", &driver)) return 1;
  std::vector<unsigned char> song;
  std::vector<unsigned char> kit;
  for (int i = first_song; i < argc; ++i) {
    std::string path = argv[i];
    if (!bench::ReadFile(path, &song)) return 1;
    bool with_kit = false;
    for (const std::string& name : kits) {
      with_kit = bench::ReadFile(name == "@" ? WithExtension(path, ".MBK") : name, &kit);
      if (with_kit) break;
    }
    if (!with_kit && kit_required) return 1;
    bench::RawOutput out;
    if (!bench::BeginRaw(WithExtension(path, ".CPY"), &out)) return 1;
    struct iovec parts[] = {
        {driver.data(), driver.size()},
        {kit.data(), with_kit ? kit.size() : 0},
        {song.data(), song.size()},
    };
    if (!bench::CommitRaw(&out, bench::WriteRaw(&out, parts, 3))) return 1;
  }
  return 0;
}
