// SPDX-License-Identifier: MIT
// The web build: each fact goes to a function that the page's worker
// hands the module among its options (Module.ksspackReport, an object of
// the functions below). Paths go as the file system reads them (UTF-8,
// as emscripten turns every C path into its own), other bytes as copies.
// Without such an object nothing is told and nothing waited for.
#include <emscripten.h>

#include "platform/report.h"

namespace {

// clang-format off
EM_JS(void, TellDriver, (const char* path, std::size_t size, int beside_program), {
  const report = Module['ksspackReport'];
  if (report) report['driver'](UTF8ToString(path, size), beside_program !== 0);
});

// Nonzero when the song's file has yet to come: WaitForFiles, then ask
// again.
EM_JS(int, TellSongBegins, (const char* path, std::size_t size), {
  const report = Module['ksspackReport'];
  return report && report['songBegins'](UTF8ToString(path, size)) ? 1 : 0;
});

// Returns once more files have come (the program's stack unwound and
// wound again meanwhile, by Asyncify).
EM_ASYNC_JS(void, WaitForFiles, (), {
  await Module['ksspackReport']['moreFiles']();
});

EM_JS(void, TellOutput, (const char* path, std::size_t size, const unsigned char* title,
                         std::size_t title_size, const char* kit, std::size_t kit_size), {
  const report = Module['ksspackReport'];
  if (report) {
    report['output'](UTF8ToString(path, size), HEAPU8.slice(title, title + title_size),
                     kit_size ? UTF8ToString(kit, kit_size) : null);
  }
});

EM_JS(void, TellSongEnds, (), {
  const report = Module['ksspackReport'];
  if (report) report['songEnds']();
});

EM_JS(void, TellRunEnds, (int status), {
  const report = Module['ksspackReport'];
  if (report) report['runEnds'](status);
});
// clang-format on

}  // namespace

namespace platform {

void ReportDriver(const std::string& path, bool beside_program) {
  TellDriver(path.data(), path.size(), beside_program ? 1 : 0);
}

void ReportSongBegins(const std::string& song_path) {
  while (TellSongBegins(song_path.data(), song_path.size()) != 0) WaitForFiles();
}

void ReportOutput(const std::string& output_path, const unsigned char* title,
                  std::size_t title_size, const std::string& kit_path) {
  TellOutput(output_path.data(), output_path.size(), title, title_size, kit_path.data(),
             kit_path.size());
}

void ReportSongEnds() { TellSongEnds(); }

void ReportRunEnds(int status) { TellRunEnds(status); }

}  // namespace platform
