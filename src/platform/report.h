// SPDX-License-Identifier: MIT
// What a run tells whoever started it besides its messages, song by
// song: the web build hands each fact to the page that runs the program
// (its worker), which learns from them alone what the run did. Native
// programs have nobody to tell: there these do nothing.
#ifndef KSSPACK_PLATFORM_REPORT_H_
#define KSSPACK_PLATFORM_REPORT_H_

#include <cstddef>
#include <string>

namespace platform {

// The driver loaded, by the path it was opened as; `besideProgram` when
// it lies in the program's own folder rather than the current one.
void ReportDriver(const std::string& path, bool beside_program);

// A song argument, before anything of its conversion (its messages
// included) is written. The web build waits here, where the page still
// sends files, until the song's file has come.
void ReportSongBegins(const std::string& song_path);

// The output just committed for the current song: its path, the title
// bytes put into it, and the kit put into it by the path opened (empty
// when written without one).
void ReportOutput(const std::string& output_path, const unsigned char* title,
                  std::size_t title_size, const std::string& kit_path);

// The current song's conversion is over: all of its messages are out.
void ReportSongEnds();

// The run is over with the exit status `status`.
void ReportRunEnds(int status);

}  // namespace platform

#endif  // KSSPACK_PLATFORM_REPORT_H_
