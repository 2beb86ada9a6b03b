// SPDX-License-Identifier: MIT
#include "test_files.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

// Gives tests real files to work on: a uniquely named folder that lives as long as its object,
// whole-file reads and writes, and a lead-byte table.
TempFolder::TempFolder() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    std::filesystem::path candidate =
        base / ("ksspack-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    // False means the directory already exists, so the loop draws another name; other failures
    // throw.
    if (std::filesystem::create_directory(candidate)) {
      path = candidate.generic_string() + "/";
      return;
    }
  }
}

TempFolder::~TempFolder() {
  // With an error_code, a failed removal doesn't throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void WriteAll(const std::string& path, const std::string& text) {
  // Binary mode keeps "\n" from becoming "\r\n" on Windows; an existing file is replaced.
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An empty file gives "" instead, so the two cases stay distinct.
  if (!in) return "-";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::array<bool, 256> ShiftJisLeadBytes() {
  std::array<bool, 256> lead{};
  for (int b = 0x81; b <= 0x9F; ++b) lead[b] = true;
  for (int b = 0xE0; b <= 0xFC; ++b) lead[b] = true;
  return lead;
}
