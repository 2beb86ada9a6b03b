// SPDX-License-Identifier: MIT
// Native programs: the messages on standard error and the files written
// say all there is; nobody listens for more.
#include "platform/report.h"

namespace platform {

void ReportDriver(const std::string& /*path*/, bool /*beside_program*/) {}

void ReportSongBegins(const std::string& /*song_path*/) {}

void ReportOutput(const std::string& /*output_path*/, const unsigned char* /*title*/,
                  std::size_t /*title_size*/, const std::string& /*kit_path*/) {}

void ReportSongEnds() {}

void ReportRunEnds(int /*status*/) {}

}  // namespace platform
