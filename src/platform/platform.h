// SPDX-License-Identifier: MIT
// The few things ksspack needs from the operating system, one file per
// system behind this header (platform_posix.cpp, platform_win32.cpp), with
// what the systems share in platform_common.cpp.
#ifndef KSSPACK_PLATFORM_PLATFORM_H_
#define KSSPACK_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Selects the user's default locale for every category. It fixes, for the
// rest of the run, the upper-case mapping, the white-space class and, on
// Windows, the double-byte lead bytes below. A failure is silent and
// leaves the ASCII conventions and the system's code page in force.
void SelectUserLocale();

// The full path of the program's own file, whatever word started it.
// `argv0` is the fallback when the system cannot tell.
std::string OwnProgramPath(const char* argv0);

// Arguments one onward, as the program's words: on POSIX the shell's
// words as they arrived, on Windows split from the raw command line.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// True when `byte` separates folders in a path: on POSIX only '/', on
// Windows '\', '/' and the drive colon ':'.
bool IsSeparator(unsigned char byte);

// The bytes that separate folders on this system, as IsSeparator gives
// them before any SetSeparators.
const char* SystemSeparators();

// Replaces the separators in force by the bytes of `separators`; nullptr
// restores the system's own. For tests of the other system's reading.
void SetSeparators(const char* separators);

// True when `byte` starts a two-byte character in the code page in force.
// On Windows that is the ANSI code page of the selected locale. On POSIX
// no byte is one: no multibyte encoding usable there puts '/' or '.'
// inside a character, so names are read byte by byte.
bool IsLeadByte(unsigned char byte);

// Replaces the lead-byte set in force (the Windows locale selection fills
// it); for tests that need a double-byte code page on any machine.
void SetLeadBytes(const std::vector<bool>& lead_bytes);

// The byte upper-cased by the selected locale's case mapping.
unsigned char UpperCase(unsigned char byte);

// True for white space as the selected locale classifies it; bytes 0x80
// and above never count.
bool IsSpace(unsigned char byte);

// Opens `path` for binary reading. Only a regular file is accepted:
// folders, pipes, devices and sockets are refused as files that cannot be
// read, and opening one never waits. With `any_case`, when no file of that
// exact name exists and the file system tells letter case apart, a file of
// the same folder whose name differs only in ASCII letter case is opened
// instead. Only names that are ASCII throughout are compared so: in other
// names a byte with a letter's value may belong to another character.
// Returns nullptr when nothing opened; the caller owns the stream and
// holds it in an OwnedFile.
std::FILE* OpenForReading(const std::string& path, bool any_case);

// Closes a stream of OpenForReading.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
// An open stream, closed when it goes, on every path.
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// How many times the letter-case lookup has read a folder's names in this
// run; for tests that check that folders are not read again for every
// lookup. Always 0 where the file system ignores letter case.
std::uint64_t FolderReadCount();

// The size of an open file, measured by seeking to its end and back to its
// start. False when it cannot be measured.
bool MeasureFile(std::FILE* file, std::uint64_t* size);

// True when both paths name one existing file (same file identity,
// whatever names reach it).
bool IsSameFile(const std::string& a, const std::string& b);

// Makes every signal or console event that would end the process remove
// the output being written first (POSIX: every catchable signal whose
// default action ends the process, except those the caller ignores;
// Windows: Ctrl+C, Ctrl+Break, the console closed). BeginOutput does it
// too; calling it at start-up covers the whole run.
void CatchEndingSignals();

// The system's handle of an output file being written.
#ifdef _WIN32
using OutputHandle = void*;  // a HANDLE
constexpr OutputHandle kNoOutputHandle = nullptr;
#else
using OutputHandle = int;  // a file descriptor
constexpr OutputHandle kNoOutputHandle = -1;
#endif

// An output file being written in its final folder, without a name where
// the system can make such a file (Linux), else under a temporary name.
// It replaces the final name only when Commit succeeds; until then the
// final name is untouched. It has one owner: an output that goes without
// a successful Commit is abandoned, so that no early return leaves an open
// file or a temporary name behind.
struct PendingOutput {
  std::string final_path;
  std::string temp_path;  // empty while the file has no name
  OutputHandle handle = kNoOutputHandle;
  bool unnamed = false;
  bool replacing = false;  // an older output of that name was there at the start
  bool failed = false;

  PendingOutput() = default;
  ~PendingOutput();
  PendingOutput(PendingOutput&& other) noexcept;
  PendingOutput& operator=(PendingOutput&& other) noexcept;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
};

// A temporary file name (".ksspack-" + 12 letters and digits + ".tmp")
// made from random bits.
std::string TemporaryOutputName(std::uint64_t random_bits);

// Creates the file being written exclusively (never through a link) in the
// folder that the system sees as the folder of `final_path`, after
// abandoning what `out` still held. Fails, and leaves it as it was, when
// an older output of that name is a file that the user may not write
// (POSIX: access W_OK; Windows: the read-only attribute).
bool BeginOutput(const std::string& final_path, PendingOutput* out);
// Appends bytes; a failure is remembered and makes Commit fail.
void WriteOutput(PendingOutput* out, const void* data, std::size_t size);
// Closes the file and moves it over the final name. On any failure the
// temporary file is removed and false returned.
bool CommitOutput(PendingOutput* out);
// Closes and removes the temporary file, if any. The destructor does it.
void AbandonOutput(PendingOutput* out);

}  // namespace platform

#endif  // KSSPACK_PLATFORM_PLATFORM_H_
