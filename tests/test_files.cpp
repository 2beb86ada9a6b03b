// SPDX-License-Identifier: MIT
#include "test_files.h"

#include <atomic>
#include <filesystem>
#include <random>

TempFolder::TempFolder() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    std::filesystem::path candidate =
        base / ("ksspack-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    if (std::filesystem::create_directory(candidate)) {
      path = candidate.generic_string() + "/";
      return;
    }
  }
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::array<bool, 256> ShiftJisLeadBytes() {
  std::array<bool, 256> lead{};
  for (int b = 0x81; b <= 0x9F; ++b) lead[b] = true;
  for (int b = 0xE0; b <= 0xFC; ++b) lead[b] = true;
  return lead;
}
