// SPDX-License-Identifier: MIT
// A fresh temp folder per test, removed afterwards.
#ifndef KSSPACK_TESTS_TEST_FILES_H_
#define KSSPACK_TESTS_TEST_FILES_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "fixtures.h"

struct TempFolder {
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // The folder's path with a trailing separator.
  std::string path;
  std::string operator/(const std::string& name) const { return path + name; }
};

// Writes `text` as the whole file at `path`.
void WriteAll(const std::string& path, const std::string& text);

// The whole file at `path`, or "-" when it cannot be read.
std::string ReadAll(const std::string& path);

// A lead-byte set like Shift-JIS's: 0x81-0x9F and 0xE0-0xFC.
std::array<bool, 256> ShiftJisLeadBytes();

// One case of the kit search, as tests/cases/kit_search.txt gives it.
struct KitSearchCase {
  struct File {
    std::string name;  // in the song's folder; "../" leads above it
    std::size_t size;  // of a kit
    bool folder;       // a folder of that name instead
  };
  std::string what;
  std::vector<File> files;
  std::string field;     // the song's kit field
  std::string used;      // the kit in the output, empty for none
  std::string messages;  // stderr, "@" standing for the song's folder
};

// The cases of tests/cases/kit_search.txt, built into the tests.
std::vector<KitSearchCase> KitSearchCases();

#endif  // KSSPACK_TESTS_TEST_FILES_H_
