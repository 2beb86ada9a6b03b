// SPDX-License-Identifier: MIT
// The program's messages, as written on the standard error stream.
#ifndef KSSPACK_FRONT_MESSAGES_H_
#define KSSPACK_FRONT_MESSAGES_H_

#include <string>

#include "convert/convert_song.h"

// A name as a message shows it, so that no name can move the cursor,
// change the terminal or forge a line: as `ls -q` does, each character
// that the selected locale classes as a control (read by its multibyte
// rules: UTF-8 C1 controls such as C2 9B too) as one '?', and so each
// byte below 0x20 and the byte 0x7F in every locale; every other byte
// (those of multibyte names, and those that begin no character,
// included) as it is.
std::string ShownName(const std::string& name);

// True when `name` holds printable ASCII alone (0x20 to 0x7E): every
// locale reads those bytes as characters of one byte each and none of
// them as a control, so ShownName gives the name as it is whatever the
// locale, and a run need not load its locale to show it.
bool ShownAlikeInEveryLocale(const std::string& name);

// "load error(PATH).\n" or "format error(PATH).\n".
std::string ReportText(const SongReport& report);

// The four lines of the usage text, naming the program's own path.
std::string UsageText(const std::string& program_path);

#endif  // KSSPACK_FRONT_MESSAGES_H_
