// SPDX-License-Identifier: MIT
#include "front/messages.h"

#include <algorithm>

#include "platform/process.h"

// Builds the message texts as strings and prints nothing; both text builders pass their path
// through ShownName, whose result depends on the selected locale unless this check holds for the
// name.
bool ShownAlikeInEveryLocale(const std::string& name) {
  return std::all_of(name.begin(), name.end(), [](char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F;
  });
}

std::string ShownName(const std::string& name) {
  std::string shown;
  shown.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    platform::LocaleCharacter character = platform::ReadLocaleCharacter(&name[i], name.size() - i);
    if (character.control) {
      shown += '?';
    } else {
      // Each byte is tested again here, so one below 0x20 or equal to 0x7F becomes '?' even where
      // the locale does not class its character as a control.
      for (std::size_t k = i; k < i + character.length; ++k) {
        unsigned char byte = static_cast<unsigned char>(name[k]);
        shown += byte < 0x20 || byte == 0x7F ? '?' : name[k];
      }
    }
    // Stepping over the whole character gives the UTF-8 control C2 9B one '?', not two. A length
    // of 0 would loop forever.
    i += character.length;
  }
  return shown;
}

std::string ReportText(const SongReport& report) {
  const char* word = report.problem == SongProblem::kFormatError ? "format" : "load";
  return std::string(word) + " error(" + ShownName(report.path) + ").\n";
}

std::string UsageText(const std::string& program_path) {
  return "Usage: " + ShownName(program_path) +
         " MBM [OPTIONS] FILES[...]\n"
         "\tOPTIONS\n"
         "\t\t-d n  DEVICE(0:msxaudio 1:msxmusic 2:both 3:stereo)\n"
         "\t\t-s n  SYNC(50:PAL 60:NTSC)\n";
}
