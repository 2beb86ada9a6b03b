// SPDX-License-Identifier: MIT
#include "front/startup.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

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
      platform::ReportDriver(here.path.empty() ? std::string(name) : here.path, false);
      return true;
    }
  }
  return false;
}

// The user's locale, selected at the first answer that depends on it.
// Loading one costs about fifteen system calls, a fifth of all that a
// process converting one song makes; only option names (the
// locale's case mapping) and names in messages that hold more than
// printable ASCII (its multibyte rules and control characters) need it,
// and each of those is read only after the selection.
// `upper` is the locale's upper-case mapping once selected; before that
// the ASCII mapping, which no option name is read by.
struct UserLocale {
  bool selected = false;
  platform::CaseMapping upper = platform::AsciiCaseMapping();
};

void SelectLocale(UserLocale* locale) {
  if (locale->selected) return;
  locale->upper = platform::SelectUserLocale();
  locale->selected = true;
}

// Selects the locale before `name` is shown, where it tells how.
void SelectLocaleToShow(const std::string& name, UserLocale* locale) {
  if (!ShownAlikeInEveryLocale(name)) SelectLocale(locale);
}

}  // namespace

int RunKsspack(const platform::PathRules& rules, const platform::ProgramFile& program,
               const std::vector<std::string>& args, platform::OutputRun outputs,
               DriverImage* driver, KssTemplate* kss) {
  UserLocale locale;
  // The locale fixes the case mapping and white space of the options for
  // the whole run: it is selected before any of them is read.
  if (std::any_of(args.begin(), args.end(), MayBeOptionName)) SelectLocale(&locale);
  ConvertRun run;
  run.outputs = std::move(outputs);
  run.rules = rules;
  // Each message is written whole, the moment the conversion reports it.
  run.report = [&locale](const SongReport& report) {
    SelectLocaleToShow(report.path, &locale);
    std::fputs(ReportText(report).c_str(), stderr);
  };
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
    SelectLocaleToShow(program.path, &locale);
    std::fputs(UsageText(program.path).c_str(), stderr);
    return kExitOk;
  }
  WalkArguments(locale.upper, args, [&](const std::string& song_path, const SongOptions& options) {
    platform::ReportSongBegins(song_path);
    ConvertSong(song_path, options, driver, kss, &run);
    platform::ReportSongEnds();
  });
  return kExitOk;
}
