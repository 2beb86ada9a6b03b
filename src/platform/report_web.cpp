// SPDX-License-Identifier: MIT
// The web build: each fact goes to a function that the page's worker
// hands the module among its options (Module.ksspackReport, an object of
// the functions below). Paths go as the file system reads them (UTF-8,
// as emscripten turns every C path into its own), other bytes as copies.
// Without such an object nothing is told.
#include <emscripten.h>

#include "platform/report.h"

namespace {

// clang-format off
EM_JS(void, TellDriver, (const char* path, std::size_t size, int beside_program), {
  const report = Module['ksspackReport'];
  if (report) report['driver'](UTF8ToString(path, size), beside_program !== 0);
});

EM_JS(void, TellSongBegins, (const char* path, std::size_t size), {
  const report = Module['ksspackReport'];
  if (report) report['songBegins'](UTF8ToString(path, size));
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
// clang-format on

}  // namespace

namespace platform {

void ReportDriver(const std::string& path, bool beside_program) {
  TellDriver(path.data(), path.size(), beside_program ? 1 : 0);
}

void ReportSongBegins(const std::string& song_path) {
  TellSongBegins(song_path.data(), song_path.size());
}

void ReportOutput(const std::string& output_path, const unsigned char* title,
                  std::size_t title_size, const std::string& kit_path) {
  TellOutput(output_path.data(), output_path.size(), title, title_size, kit_path.data(),
             kit_path.size());
}

void ReportSongEnds() { TellSongEnds(); }

}  // namespace platform
