// SPDX-License-Identifier: MIT
// The songs of the benchmarks: S00000.MBM on, of 1-16 KB, each with a
// title and a kit name of its own unless one is given.
#ifndef KSSPACK_BENCH_BENCH_SONGS_H_
#define KSSPACK_BENCH_BENCH_SONGS_H_

#include <cstdio>
#include <string>

#include "fixtures.h"

namespace bench {

inline std::string SongName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "S%05d", i);
  return name;
}

// Song number `i`, naming the kit `kit_field`, or a kit of its own name.
inline Bytes BenchSong(int i, const std::string& kit_field = std::string()) {
  SongSpec spec;
  spec.size = 1024 + static_cast<std::size_t>(i) * 7919 % 15360;
  spec.title = "BENCH " + SongName(i);
  spec.kitNameField = kit_field.empty() ? SongName(i) : kit_field;
  spec.seed = static_cast<unsigned>(i);
  return MakeSong(spec);
}

}  // namespace bench

#endif  // KSSPACK_BENCH_BENCH_SONGS_H_
