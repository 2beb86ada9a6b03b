// SPDX-License-Identifier: MIT
#include "front/startup.h"

#include <cstdio>

#include "convert/file_names.h"
#include "driver/driver_image.h"
#include "front/options.h"

bool FindDriver(const std::string& program_path, DriverImage* driver) {
  const char* const names[] = {"MBDRV.BIN", "MBR143.001"};
  const std::string program_folder = DirectoryPrefix(program_path);
  for (const char* name : names) {
    // The bare name is the file in the current folder.
    if (LoadDriver(program_folder + name, driver)) return true;
    if (LoadDriver(name, driver)) return true;
  }
  return false;
}

int RunKsspack(const std::string& program_path, const std::vector<std::string>& args,
               DriverImage& driver, KssTemplate& kss) {
  // The driver comes first, before any argument and even before the usage
  // text: without it nothing can be converted, and the run says so with
  // its one message and status 1 whatever it was given, a call without
  // arguments included. The usage text first would end that call with
  // status 0 and hide the missing driver.
  if (!FindDriver(program_path, &driver)) {
    std::fputs("load error(MBDRV.BIN).\n", stderr);
    return kExitNoDriver;
  }
  RunOptionLoop(args, driver, kss);
  if (args.empty()) {
    std::fprintf(stderr, "Usage: %s MBM [OPTIONS] FILES[...]\n", program_path.c_str());
    std::fputs("\tOPTIONS\n", stderr);
    std::fputs("\t\t-d n  DEVICE(0:msxaudio 1:msxmusic 2:both 3:stereo)\n", stderr);
    std::fputs("\t\t-s n  SYNC(50:PAL 60:NTSC)\n", stderr);
  }
  return kExitOk;
}
