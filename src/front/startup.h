// SPDX-License-Identifier: MIT
// The run as a whole: the driver search, the option and song loop, the
// usage text and the exit status.
#ifndef KSSPACK_FRONT_STARTUP_H_
#define KSSPACK_FRONT_STARTUP_H_

#include <string>
#include <vector>

#include "platform/process.h"
#include "portable/path_rules.h"

struct DriverImage;
struct KssTemplate;

constexpr int kExitOk = 0;
constexpr int kExitNoDriver = 1;

// Runs ksspack with the program's own file and arguments one onward,
// reading paths by `rules`. The locale must have been selected before.
// Returns the exit status.
int RunKsspack(const platform::PathRules& rules, const platform::ProgramFile& program,
               const std::vector<std::string>& args, DriverImage* driver, KssTemplate* kss);

#endif  // KSSPACK_FRONT_STARTUP_H_
