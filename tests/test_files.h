// SPDX-License-Identifier: MIT
// A fresh temp folder per test, removed afterwards.
#ifndef KSSPACK_TESTS_TEST_FILES_H_
#define KSSPACK_TESTS_TEST_FILES_H_

#include <array>
#include <string>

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

#endif  // KSSPACK_TESTS_TEST_FILES_H_
