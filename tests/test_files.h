// SPDX-License-Identifier: MIT
// A fresh temp folder per test, removed afterwards.
#ifndef KSSPACK_TESTS_TEST_FILES_H_
#define KSSPACK_TESTS_TEST_FILES_H_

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

#endif  // KSSPACK_TESTS_TEST_FILES_H_
