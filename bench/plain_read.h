// SPDX-License-Identifier: MIT
// How a plain program reads a file, for the yardsticks of the benchmarks:
// a stream, measured by seeking to its end and back, read whole with one
// read, closed.
#ifndef KSSPACK_BENCH_PLAIN_READ_H_
#define KSSPACK_BENCH_PLAIN_READ_H_

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

inline bool ReadWhole(const std::string& path, std::vector<unsigned char>* bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(file) : -1;
  ok = size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    bytes->resize(static_cast<std::size_t>(size));
    ok = std::fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
  }
  std::fclose(file);
  return ok;
}

}  // namespace bench

#endif  // KSSPACK_BENCH_PLAIN_READ_H_
