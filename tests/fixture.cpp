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

// Compares the file with the one built from the layout, apart from the
// program.
int Check(const std::string& file, const std::map<std::string, std::string>& p) {
  Bytes out = ReadBytes(file);
  Bytes kit = p.count("kit") ? ReadBytes(p.at("kit")) : Bytes();
  Bytes expected = ExpectedKss(ReadBytes(p.at("driver")), ReadBytes(p.at("song")), kit,
                               Number(p, "device", 0), Number(p, "pal", 0) != 0);
  if (expected.empty()) return Fail("the driver has no marker or lacks a name", 0);
  if (out.size() != expected.size()) return Fail("file size differs", out.size());
  // The entry table: its length word, then its three jump slots.
  constexpr std::size_t kTable = 544;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == expected[i]) continue;
    if (i >= kTable && i < kTable + 4) return Fail("length word", i);
    if (i >= kTable + 4 && i < kTable + 16) return Fail("jump slot", i);
    return Fail("byte differs", i);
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
