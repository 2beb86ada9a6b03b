// SPDX-License-Identifier: MIT
// A second, deliberately plain reading of a driver file, written apart
// from the loader so the fuzz targets can compare the two.
#ifndef KSSPACK_FUZZ_REFERENCE_DRIVER_H_
#define KSSPACK_FUZZ_REFERENCE_DRIVER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

struct ReferenceDriver {
  bool loaded = false;
  std::size_t start = 0;
  std::size_t length = 0;
  int play = 0;
  int songLoad = 0;
  int kitLoad = 0;
  // The image as written into a KSS file: the entry table, then the file's
  // bytes from the marker's sixteenth byte on.
  std::vector<unsigned char> image;
};

ReferenceDriver ReadReferenceDriver(const unsigned char* data, std::size_t size);

#endif  // KSSPACK_FUZZ_REFERENCE_DRIVER_H_
