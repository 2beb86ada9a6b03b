// SPDX-License-Identifier: MIT
// The process around the conversion: the locale, the program's own path,
// its arguments and the system's reading of paths.
#ifndef KSSPACK_PLATFORM_PROCESS_H_
#define KSSPACK_PLATFORM_PROCESS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "platform/input.h"
#include "portable/path_rules.h"

namespace platform {

// Selects the user's locale for the character classes (LC_CTYPE): the
// upper-case mapping, the white space and the characters below, for the
// rest of the run.
// A failure is silent and leaves the ASCII conventions in force.
void SelectUserLocale();

// The byte upper-cased by the selected locale's case mapping.
unsigned char UpperCase(unsigned char byte);

// The character that starts at `bytes` (`size` of them left, at least
// one) as the selected locale's multibyte rules read it: its length, and
// whether the locale classes it as a control character. A byte that
// begins no whole character is read alone, as no control. Windows reads
// each byte alone, none a control: the code pages' 0x80-0x9F are letters
// or lead bytes.
struct LocaleCharacter {
  std::size_t length;
  bool control;
};
LocaleCharacter ReadLocaleCharacter(const char* bytes, std::size_t size);

// How this system's file functions read a path (on Windows in the code
// page they convert paths from).
PathRules SystemPathRules();

// The full path of the program's own file, whatever word started it.
// `argv0` is what the system handed over as argument zero. On Windows it
// is in the file functions' code page, a character that has no exact form
// there written as '?' (never a look-alike of "best fit").
std::string OwnProgramPath(const char* argv0);

// The program's own file: its path as messages show it (OwnProgramPath),
// and on Windows the same path in UTF-16 as the system gives it, which
// reaches its folder whatever the code page can name; empty elsewhere.
struct ProgramFile {
  std::string path;
  std::u16string widePath;
};
ProgramFile OwnProgramFile(const char* argv0);

// Opens `name`, a bare ASCII name, in the folder of the program's own
// file, in any letter case through `index` (see OpenInput): by the folder
// of `widePath` when there is one, else by that of `path`.
bool OpenBesideProgram(const ProgramFile& program, const std::string& name, FolderIndex* index,
                       InputFile* file);

// Arguments one onward, as the program's words: on POSIX the shell's
// words as they arrived; on Windows split from the UTF-16 command line
// (see SplitCommandLine) and then each word put in the file functions'
// code page, a character without exact form there as '?'.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace platform

#endif  // KSSPACK_PLATFORM_PROCESS_H_
