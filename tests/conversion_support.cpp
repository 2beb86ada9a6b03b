// SPDX-License-Identifier: MIT
#include "conversion_support.h"

#include <memory>

#include "convert/convert_song.h"
#include "front/messages.h"
#include "kss/kss_template.h"
#include "platform/process.h"

// Runs one song through ConvertSong, collecting report text by callback, then reads the result
// back from the disk, beside the song.
Bytes ConvertAsTheProgram(const std::string& song_path, std::int32_t device_code, Timing timing,
                          DriverImage* driver, std::string* messages) {
  // Reports are appended, so text already in `messages` stays; null drops them. `run.rules` also
  // decides below where the extension starts.
  ConvertRun run;
  run.rules = platform::SystemPathRules();
  run.report = [messages](const SongReport& report) {
    if (messages != nullptr) *messages += ReportText(report);
  };
  auto kss = std::make_unique<KssTemplate>();
  InitKssTemplate(kss.get());
  ConvertSong(song_path, SongOptions{device_code, timing}, driver, kss.get(), &run);
  // The output: the song path without its extension, with ".KSS".
  return ReadBytes(platform::StripExtension(run.rules, song_path) + ".KSS");
}
