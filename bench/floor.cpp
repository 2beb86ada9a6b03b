// SPDX-License-Identifier: MIT
// The floor of the system-call benchmarks: the least a converter does for
// the same outputs. It reads the driver once, then for every song reads
// the song in pieces of 64 KiB and its kit, and writes the same bytes as
// ksspack into SONG.KSS, made as ksspack makes it on Linux: a file without
// a name (O_TMPFILE) in the output's folder, linked to its name through
// /proc/self/fd, or linked to a temporary name and renamed over an older
// file. Nothing more: no letter-case index, no checks of what it opens, no
// signal handlers, no locale. The header bytes come from the product's
// own code, so that both programs do the same work.
//
// The kit is tried under ksspack's three names (the name in the song, the
// song's own name, DEFAULT.MBK), each by its exact name, and a missing
// first one gets ksspack's message; with -k options under the names given
// instead, in the song's folder, tried in order.
//   Usage: ksspack_floor [-D DRIVER] [-k KIT]... SONG...
// DRIVER defaults to MBDRV.BIN. Every file is read and written with raw
// system calls (bench/raw_files.h), the fewest that the work needs: the
// song measured and read in pieces, the kit read once, the output's blocks
// written with one writev. Exits 1 when the driver, a song or an output
// fails, else 0.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "convert/convert_song.h"
#include "driver/driver_image.h"
#include "front/options.h"
#include "kss/kss_template.h"
#include "portable/path_rules.h"
#include "raw_files.h"

namespace {

constexpr std::size_t kPiece = 65536;

DriverImage g_driver;
KssTemplate g_kss;
unsigned char g_piece[kPiece];
unsigned char g_kit[kKitBytesWritten];

bool ReadKit(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = bench::ReadFull(fd, g_kit, sizeof g_kit) == sizeof g_kit;
  close(fd);
  return ok;
}

bool ConvertOne(const std::string& path, const std::vector<std::string>& kits) {
  const platform::PathRules rules = platform::PosixPathRules();
  int song = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (song < 0) return false;
  struct stat info;
  if (fstat(song, &info) != 0) {
    close(song);
    return false;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  const std::size_t first = size < kPiece ? static_cast<std::size_t>(size) : kPiece;
  if (bench::ReadFull(song, g_piece, first) != first) {
    close(song);
    return false;
  }

  bool with_kit = false;
  const SongNames names = NamesOfSong(rules, path, g_piece);
  if (kits.empty()) {
    for (std::size_t i = 0; i < names.kits.size() && !with_kit; ++i) {
      if (i > 0 || names.firstKitAllowed) with_kit = ReadKit(names.kits[i]);
      // ksspack's one message for a missing kit: part of the work.
      if (i == 0 && !with_kit) {
        const std::string message = "load error(" + names.kits[0] + ").\n";
        [[maybe_unused]] ssize_t written = write(2, message.data(), message.size());
      }
    }
  } else {
    for (std::size_t i = 0; i < kits.size() && !with_kit; ++i) {
      with_kit = ReadKit(names.folder + kits[i]);
    }
  }
  SetSongBytes(with_kit, kDefaultDeviceCode, TimingForSyncRate(kDefaultSyncRate), g_piece,
               &g_driver, &g_kss);

  bench::RawOutput out;
  bool ok = bench::BeginRaw(names.output, &out);
  if (ok) {
    struct iovec blocks[] = {
        {g_kss.bytes, kKssTemplateSize},
        {ImageBytes(g_driver), static_cast<std::size_t>(g_driver.imageLength)},
        {g_kit, with_kit ? sizeof g_kit : 0},
        {g_piece, first},
    };
    ok = bench::WriteRaw(&out, blocks, sizeof blocks / sizeof blocks[0]);
    for (std::uint64_t left = size - first; ok && left > 0;) {
      std::size_t want = left < kPiece ? static_cast<std::size_t>(left) : kPiece;
      struct iovec rest = {g_piece, want};
      ok = bench::ReadFull(song, g_piece, want) == want && bench::WriteRaw(&out, &rest, 1);
      left -= want;
    }
    ok = bench::CommitRaw(&out, ok);
  }
  close(song);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string driver_path = "MBDRV.BIN";
  std::vector<std::string> kits;
  int i = 1;
  for (; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "-D") == 0) {
      driver_path = argv[i + 1];
    } else if (std::strcmp(argv[i], "-k") == 0) {
      kits.emplace_back(argv[i + 1]);
    } else {
      break;
    }
  }
  int driver = open(driver_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (driver < 0) return 1;
  static unsigned char bytes[kDriverBufferSize];
  std::size_t got = bench::ReadFull(driver, bytes, sizeof bytes);
  close(driver);
  if (!LoadDriverBytes(bytes, got, &g_driver)) return 1;
  InitKssTemplate(&g_kss);
  int status = 0;
  for (; i < argc; ++i) {
    if (!ConvertOne(argv[i], kits)) status = 1;
  }
  return status;
}
