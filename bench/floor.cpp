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
// DRIVER defaults to MBDRV.BIN. With -p every input is read as a plain
// program reads a file: opened as a stream, measured by seeking to its
// end and back, read whole with one read, closed (the yardstick that the
// goals were set against); without it with the fewest calls, the song in
// pieces. Exits 1 when the driver, a song or an output fails, else 0.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "convert/convert_song.h"
#include "driver/driver_image.h"
#include "front/options.h"
#include "kss/kss_template.h"
#include "plain_read.h"
#include "platform/path_rules.h"

namespace {

constexpr std::size_t kPiece = 65536;

DriverImage g_driver;
KssTemplate g_kss;
unsigned char g_piece[kPiece];
unsigned char g_kit[kKitBytesWritten];

// Reads until `size` bytes or the end; the bytes read.
std::size_t ReadFull(int fd, unsigned char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, bytes + done, size - done);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool WriteFull(int fd, const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t put = write(fd, bytes, size);
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool g_plain = false;

bool ReadKit(const std::string& path) {
  if (g_plain) {
    std::vector<unsigned char> kit;
    if (!bench::ReadWhole(path, &kit) || kit.size() < sizeof g_kit) return false;
    std::memcpy(g_kit, kit.data(), sizeof g_kit);
    return true;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ReadFull(fd, g_kit, sizeof g_kit) == sizeof g_kit;
  close(fd);
  return ok;
}

bool ConvertOne(const std::string& path, const std::vector<std::string>& kits) {
  const platform::PathRules rules = platform::PosixPathRules();
  std::vector<unsigned char> whole;
  int song = -1;
  std::uint64_t size = 0;
  std::size_t first = 0;
  unsigned char* head = g_piece;
  if (g_plain) {
    if (!bench::ReadWhole(path, &whole)) return false;
    size = first = whole.size();
    head = whole.data();
  } else {
    song = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (song < 0) return false;
    struct stat info;
    if (fstat(song, &info) != 0) {
      close(song);
      return false;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    first = size < kPiece ? static_cast<std::size_t>(size) : kPiece;
    if (ReadFull(song, g_piece, first) != first) {
      close(song);
      return false;
    }
  }

  bool with_kit = false;
  const SongNames names = NamesOfSong(rules, path, head);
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
  SetSongBytes(with_kit, kDefaultDeviceCode, TimingForSyncRate(kDefaultSyncRate), head, &g_driver,
               &g_kss);

  const std::string& output = names.output;
  const std::size_t slash = output.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : output.substr(0, slash + 1);
  int out = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  bool ok = out >= 0 && WriteFull(out, g_kss.bytes, kKssTemplateSize) &&
            WriteFull(out, ImageBytes(g_driver), static_cast<std::size_t>(g_driver.imageLength)) &&
            (!with_kit || WriteFull(out, g_kit, sizeof g_kit)) && WriteFull(out, head, first);
  for (std::uint64_t left = size - first; ok && left > 0;) {
    std::size_t want = left < kPiece ? static_cast<std::size_t>(left) : kPiece;
    ok = ReadFull(song, g_piece, want) == want && WriteFull(out, g_piece, want);
    left -= want;
  }
  if (song >= 0) close(song);
  if (ok) {
    const std::string source = "/proc/self/fd/" + std::to_string(out);
    ok = linkat(AT_FDCWD, source.c_str(), AT_FDCWD, output.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!ok && errno == EEXIST) {
      static const std::string kTempName = ".floor-" + std::to_string(getpid()) + ".tmp";
      const std::string temp = folder + kTempName;
      ok = linkat(AT_FDCWD, source.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0 &&
           rename(temp.c_str(), output.c_str()) == 0;
    }
  }
  if (out >= 0) close(out);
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
    } else if (std::strcmp(argv[i], "-p") == 0) {
      g_plain = true;
      --i;  // takes no value
    } else {
      break;
    }
  }
  int driver = open(driver_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (driver < 0) return 1;
  static unsigned char bytes[kDriverBufferSize];
  std::size_t got = ReadFull(driver, bytes, sizeof bytes);
  close(driver);
  if (!LoadDriverBytes(bytes, got, &g_driver)) return 1;
  InitKssTemplate(&g_kss);
  int status = 0;
  for (; i < argc; ++i) {
    if (!ConvertOne(argv[i], kits)) status = 1;
  }
  return status;
}
