// SPDX-License-Identifier: MIT
// ksspack: turns MBM songs and their MBK sample kits into KSS files.
#include <string>
#include <utility>
#include <vector>

#include "driver/driver_image.h"
#include "front/startup.h"
#include "kss/kss_template.h"
#include "platform/output.h"
#include "platform/process.h"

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
  // The run's outputs come first: a container's first process ends on
  // TERM and INT from the start.
  platform::OutputRun outputs;
  platform::CatchEndingSignalsWhereDropped(&outputs);
  platform::ProgramFile program = platform::OwnProgramFile(argc > 0 ? argv[0] : nullptr);
  std::vector<std::string> args = platform::CommandLineArguments(argc, argv);
  InitKssTemplate(&g_kss);
  return RunKsspack(platform::SystemPathRules(), program, args, std::move(outputs), &g_driver,
                    &g_kss);
}
