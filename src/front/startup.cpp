// SPDX-License-Identifier: MIT
#include "front/startup.h"

#include <cstdio>
#include <iterator>

#include "convert/convert_song.h"
#include "driver/driver_image.h"
#include "front/messages.h"
#include "front/options.h"
#include "platform/report.h"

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
      platform::ReportDriver(beside.path, true);
      return true;
    }
    // The bare name is the file in the current folder.
    platform::InputFile here;
    if (platform::OpenInput(name, platform::LetterCase::kAny, folders, &here) &&
        LoadOpenDriver(&here, driver)) {
      platform::ReportDriver(here.path, false);
      return true;
    }
  }
  return false;
}

}  // namespace

int RunKsspack(const platform::PathRules& rules, const platform::ProgramFile& program,
               const std::vector<std::string>& args, DriverImage* driver, KssTemplate* kss) {
  ConvertRun run;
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
  WalkArguments(args, [&](const std::string& song_path, std::int32_t device_code, Timing timing) {
    platform::ReportSongBegins(song_path);
    ConvertSong(song_path, device_code, timing, driver, kss, &run);
    platform::ReportSongEnds();
  });
  return kExitOk;
}
