// SPDX-License-Identifier: MIT
#include "front/startup.h"

#include <cstdio>
#include <iterator>
#include <utility>

#include "convert/convert_song.h"
#include "driver/driver_image.h"
#include "front/messages.h"
#include "front/options.h"

namespace {

// The driver's names, in the order they are tried.
const char* const kDriverNames[] = {"MBDRV.BIN", "MBR143.001"};

// Tries the first driver name beside the program, then in the current
// folder, then the second in the same two places, each in any letter case
// through `folders`, which is told to keep these names. True for the
// first that loads; false when none does.
bool FindDriver(const platform::ProgramFile& program, platform::FolderIndex* folders,
                DriverImage* driver) {
  folders->names.insert(folders->names.end(), std::begin(kDriverNames), std::end(kDriverNames));
  for (const char* name : kDriverNames) {
    platform::InputFile beside;
    if (platform::OpenBesideProgram(program, name, folders, &beside) &&
        LoadOpenDriver(&beside, driver)) {
      return true;
    }
    // The bare name is the file in the current folder.
    if (LoadDriver(name, folders, driver)) return true;
  }
  return false;
}

}  // namespace

int RunKsspack(const platform::PathRules& rules, const platform::CaseMapping& upper,
               const platform::ProgramFile& program, const std::vector<std::string>& args,
               platform::OutputRun outputs, DriverImage* driver, KssTemplate* kss) {
  ConvertRun run;
  run.outputs = std::move(outputs);
  run.rules = rules;
  // Each message is written whole, the moment the conversion reports it.
  run.report = [](const SongReport& report) { std::fputs(ReportText(report).c_str(), stderr); };
  // The driver comes first, before any argument and even before the usage
  // text: without it nothing can be converted, and the run says so with
  // its one message and status 1 whatever it was given, a call without
  // arguments included. The usage text first would end that call with
  // status 0 and hide the missing driver.
  if (!FindDriver(program, &run.folders, driver)) {
    std::fputs("load error(MBDRV.BIN).\n", stderr);
    return kExitNoDriver;
  }
  if (args.empty()) {
    std::fputs(UsageText(program.path).c_str(), stderr);
    return kExitOk;
  }
  WalkArguments(upper, args, [&](const std::string& song_path, const SongOptions& options) {
    ConvertSong(song_path, options, driver, kss, &run);
  });
  return kExitOk;
}
