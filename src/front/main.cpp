// SPDX-License-Identifier: MIT
// ksspack: turns MBM songs and their MBK sample kits into KSS files.
#include <string>
#include <vector>

#include "driver/driver_image.h"
#include "front/startup.h"
#include "kss/kss_template.h"
#include "platform/process.h"
#include "platform/report.h"

namespace {
// The two process-wide objects: every song is written from them in turn.
// The driver is read once per run and the template built once; each song
// then patches their few per-song bytes in place (SetSongBytes) instead of
// working on a copy, which would cost 33 KB of copying per song for nothing.
// That is deliberate, and it is also why every per-song byte is set for
// every song: a byte set only for some songs would leak into the next.
DriverImage g_driver;
KssTemplate g_kss;
}  // namespace

int main(int argc, char** argv) {
  // The locale comes first: it fixes the case mapping and white space of
  // the options for the whole run.
  platform::SelectUserLocale();
  platform::ProgramFile program = platform::OwnProgramFile(argc > 0 ? argv[0] : nullptr);
  std::vector<std::string> args = platform::CommandLineArguments(argc, argv);
  InitKssTemplate(&g_kss);
  const int status = RunKsspack(platform::SystemPathRules(), program, args, &g_driver, &g_kss);
  platform::ReportRunEnds(status);
  return status;
}
