// SPDX-License-Identifier: MIT
// The program's messages, as written on the standard error stream.
#ifndef KSSPACK_FRONT_MESSAGES_H_
#define KSSPACK_FRONT_MESSAGES_H_

#include <string>

#include "convert/convert_song.h"

// A name as a message shows it: each byte below 0x20 and the byte 0x7F
// as '?', so that no name can move the cursor, change the terminal or
// forge a line; every other byte (those of multibyte names included) as
// it is.
std::string ShownName(const std::string& name);

// "load error(PATH).\n" or "format error(PATH).\n".
std::string ReportText(const SongReport& report);

// The four lines of the usage text, naming the program's own path.
std::string UsageText(const std::string& program_path);

#endif  // KSSPACK_FRONT_MESSAGES_H_
