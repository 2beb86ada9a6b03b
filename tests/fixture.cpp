// SPDX-License-Identifier: MIT
// Writes test inputs for the end-to-end scripts:
//   ksspack_fixture driver FILE [prefix=N] [order=PSK] [size=N]
//   ksspack_fixture song FILE [size=N] [first=N] [title=T] [kit=NAME] [seed=N]
//   ksspack_fixture kit FILE size=N [seed=N]
//   ksspack_fixture check FILE driver=D song=S [kit=K] [device=N] [pal=1]
//     exits 1, saying what differs, unless FILE is the KSS file that the
//     driver file D, the song S and the kit K (none when absent) give.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "fixtures.h"
#include "kss/boot_image.h"

namespace {

// Writes one generated input file or checks one converted file, and exits 0 on success, 1 on a
// failed write or a difference, 2 on wrong usage. Arguments after FILE go into a map, split at the
// first '=', the last of a repeated key winning. The main function lays them over a spec's
// defaults, or hands them to Check, which rebuilds the KSS file in memory and compares.
std::map<std::string, std::string> Params(int argc, char** argv) {
  std::map<std::string, std::string> params;
  for (int i = 3; i < argc; ++i) {
    const char* eq = std::strchr(argv[i], '=');
    if (eq != nullptr)
      params[std::string(argv[i], static_cast<std::size_t>(eq - argv[i]))] = eq + 1;
  }
  return params;
}

// Base 0 takes decimal, 0x hex and octal, so 010 is 8; text that is no number gives 0, not the
// fallback.
long Number(const std::map<std::string, std::string>& p, const char* key, long fallback) {
  auto it = p.find(key);
  return it == p.end() ? fallback : std::strtol(it->second.c_str(), nullptr, 0);
}

int Fail(const char* what, std::size_t at) {
  std::fprintf(stderr, "check: %s (at %zu)\n", what, at);
  return 1;
}

// Builds the expected file from the layout, independently of the program.
int Check(const std::string& file, const std::map<std::string, std::string>& p) {
  Bytes out = ReadBytes(file);
  Bytes driver = ReadBytes(p.at("driver"));
  Bytes song = ReadBytes(p.at("song"));
  // An empty kit, from an absent key or a file that does not open, selects the layout without a
  // kit throughout.
  Bytes kit = p.count("kit") ? ReadBytes(p.at("kit")) : Bytes();
  long device = Number(p, "device", 0);
  bool pal = Number(p, "pal", 0) != 0;
  if (driver.size() > 32768) driver.resize(32768);
  std::size_t marker = 1;
  while (std::memcmp(driver.data() + marker, "AB\0\0", 4) != 0) ++marker;
  Bytes image(driver.begin() + static_cast<long>(marker), driver.end());
  std::size_t d = image.size();

  Bytes expected = {'K', 'S', 'S', 'X', 0x00, 0x3E, 0, 0, 0x30, 0x3F, 0x9F, 0xFD, 0, 0, 0x10, 0};
  // The first load is the boot image, the driver from its marker on and the kit's first 56 bytes:
  // d = 1017 with a kit gives 1585, 0x0631, stored as 31 06.
  std::size_t initial = 512 + d + (kit.empty() ? 0 : 56);
  expected[6] = static_cast<unsigned char>(initial & 0xFF);
  expected[7] = static_cast<unsigned char>(initial >> 8);
  // First bank and bank count: the song is in bank 6 either way, and the kit's remaining 32768
  // bytes fill banks 4 and 5.
  expected[12] = kit.empty() ? 6 : 4;
  expected[13] = kit.empty() ? 1 : 3;
  unsigned char flags = device == 1 ? 0x05 : device == 2 ? 0x0D : device == 3 ? 0x1D : 0x0C;
  expected[15] = static_cast<unsigned char>(flags | (pal ? 0x40 : 0));
  expected.resize(32, 0);
  Bytes boot(kBootImageBytes, kBootImageBytes + 512);
  // Devices 2 and 3 share this digit; only bit 0x10 of the flags tells them apart.
  boot[3] = device == 1 ? '1' : (device == 2 || device == 3) ? '2' : '0';
  for (int i = 0; i < 48; ++i) boot[16 + i] = i < 40 ? song[207 + i] : 0;
  expected.insert(expected.end(), boot.begin(), boot.end());
  expected.insert(expected.end(), image.begin(), image.end());
  if (!kit.empty()) expected.insert(expected.end(), kit.begin(), kit.begin() + 32824);
  expected.insert(expected.end(), song.begin(), song.end());

  // The entry table is the loader's; check its shape, then the rest.
  std::size_t table = 544;
  // Has to come first: equal sizes keep the indexing of out below within the file.
  if (out.size() != expected.size()) return Fail("file size differs", out.size());
  if (out[table] != (d & 0xFF) || out[table + 1] != (d >> 8) || out[table + 2] != 0 ||
      out[table + 3] != 0)
    return Fail("length word", table);
  if (out[table + 4] != 0xC3 || out[table + 12] != 0xC3) return Fail("jump slots", table);
  // Without a kit the slot is a Z80 RET, so calling it does nothing; with one it is a JP.
  if (out[table + 8] != (kit.empty() ? 0xC9 : 0xC3)) return Fail("kit-load slot", table + 8);
  // Makes the table match itself in the loop below, so the jump targets are not compared.
  for (std::size_t i = 0; i < 16; ++i) expected[table + i] = out[table + i];
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] != expected[i]) return Fail("byte differs", i);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ksspack_fixture driver|song|kit|check FILE [key=value...]\n");
    return 2;
  }
  std::string what = argv[1];
  std::string file = argv[2];
  std::map<std::string, std::string> p = Params(argc, argv);
  if (what == "driver") {
    DriverSpec spec;
    spec.prefix = static_cast<int>(Number(p, "prefix", spec.prefix));
    if (p.count("order")) spec.order = p["order"];
    spec.size = static_cast<std::size_t>(Number(p, "size", static_cast<long>(spec.size)));
    return WriteBytes(file, MakeDriver(spec)) ? 0 : 1;
  }
  if (what == "song") {
    SongSpec spec;
    spec.size = static_cast<std::size_t>(Number(p, "size", static_cast<long>(spec.size)));
    spec.first = static_cast<unsigned char>(Number(p, "first", spec.first));
    if (p.count("title")) spec.title = p["title"];
    // Here kit is the text of the song's name field, not a path as in check.
    if (p.count("kit")) spec.kitNameField = p["kit"];
    spec.seed = static_cast<unsigned>(Number(p, "seed", spec.seed));
    return WriteBytes(file, MakeSong(spec)) ? 0 : 1;
  }
  if (what == "kit") {
    return WriteBytes(file, MakeKit(static_cast<std::size_t>(Number(p, "size", 32824)),
                                    static_cast<unsigned>(Number(p, "seed", 1))))
               ? 0
               : 1;
  }
  if (what == "check") return Check(file, p);
  std::fprintf(stderr, "unknown fixture %s\n", what.c_str());
  return 2;
}
