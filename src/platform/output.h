// SPDX-License-Identifier: MIT
// Writing an output file so that its final name shows either the older
// file or the complete new one, never a part.
#ifndef KSSPACK_PLATFORM_OUTPUT_H_
#define KSSPACK_PLATFORM_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_identity.h"

namespace platform {

// What the outputs of one run share, owned by the run and handed to each
// of its outputs: on POSIX the folders kept open for the next outputs,
// how the last name was found, the bits of temporary names and the ending
// signals taken over, which its end gives back with the folders; nothing
// on Windows. An output ends before its run.
struct OutputRunState;
struct OutputRun {
  std::unique_ptr<OutputRunState> state;

  OutputRun();
  ~OutputRun();
  OutputRun(const OutputRun&) = delete;
  OutputRun& operator=(const OutputRun&) = delete;
  // Moved before its first output only (outputs name their run); the
  // state stays where it is, so the signals it took over still find it.
  OutputRun(OutputRun&&) noexcept;
  OutputRun& operator=(OutputRun&&) noexcept;
};

// Where the system would drop the ending signals (TERM, INT and the like)
// of a process that leaves them at their default, as it does for the
// first process of a PID namespace (a container without init), `run`
// takes them over at once, so that they end the process from its start,
// while the driver or a song is still read. Elsewhere the handlers go in
// only with the run's first temporary name, which spares a run that
// writes nothing their cost. Called first, before anything is read.
void CatchEndingSignalsWhereDropped(OutputRun* run);

// An output being written in its final folder: without a name where the
// system can make such a file (Linux), else under a temporary name. It
// replaces the final name only when CommitOutput succeeds; until then the
// final name is untouched. It has one owner: an output that goes without a
// successful commit is abandoned, so that no early return leaves an open
// file or a temporary name behind.
struct PendingOutput {
  std::string finalPath;
  OutputRun* run = nullptr;
  // POSIX: the output's folder, opened once (and kept for the next outputs
  // of that folder; the current folder is AT_FDCWD, never opened), and
  // the names within it that every step uses, so that a folder renamed
  // meanwhile takes them along.
  NativeHandle folder = kNoHandle;
  std::string finalName;
  std::string tempName;  // empty while the file has no name (Windows: a full path)
  NativeHandle handle = kNoHandle;
  // The file that the final name reached when it was looked at: at the
  // begin, or, for an unnamed file (POSIX), only when the commit finds the
  // name taken.
  FileIdentity existing;
  FileIdentity identity;   // the file being written, known once committed
  bool nameTaken = false;  // the final name was found taken (by `existing`)
  bool unnamed = false;
  bool replacing = false;  // an older file of that name is replaced
  bool failed = false;

  PendingOutput() = default;
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
};

// Creates the file being written exclusively (never through a link) in the
// folder of `final_path`, after abandoning what `out` still held. Fails,
// leaving everything as it was, when an older file of that name is one
// that the user may not write (POSIX: its permissions; Windows: the
// read-only attribute); for an unnamed file that is known, and the commit
// fails, only when the commit finds the name taken. A replaced file's
// permissions (without set-user-ID and set-group-ID) and, where the system
// permits, its owner and group go to the new file.
bool BeginOutput(const std::string& final_path, OutputRun* run, PendingOutput* out);

// Appends bytes; a failure is remembered and makes the commit fail.
void WriteOutput(PendingOutput* out, const void* data, std::size_t size);

// Appends the pieces in their order, as WriteOutput would one by one, in
// as few system calls as the system allows.
struct OutputPiece {
  const void* data;
  std::size_t size;
};
void WriteOutputPieces(PendingOutput* out, const OutputPiece* pieces, std::size_t count);

// Whether a commit may replace an older file of the final name.
enum class OlderFile {
  kKeep,    // a taken name ends the commit with kNameTaken
  kReplace  // the older file is replaced
};
enum class CommitResult {
  kCommitted,  // the file has the final name; nothing of it is held
  kNameTaken,  // (kKeep) the name is taken, by `existing` where known: the
               // output stays as it was, to be committed again with
               // kReplace or abandoned
  kFailed      // nothing of the file stays
};

// Closes the file and gives it the final name, as `older` allows. The
// caller's rule for an older file is asked where this returns kNameTaken,
// at the same moment on every system: `existing` is what the name held
// when it was last looked at (at the begin where the file has a name of
// its own, else now).
CommitResult CommitOutput(PendingOutput* out, OlderFile older);

// Closes and removes the file being written, if any. The destructor does it.
void AbandonOutput(PendingOutput* out);

inline PendingOutput::~PendingOutput() { AbandonOutput(this); }

// For the systems' own output files.

// Starts `out` afresh for `final_path` in `run`: what it still held is
// abandoned, and nothing of an earlier output stays in it.
void StartOutput(const std::string& final_path, OutputRun* run, PendingOutput* out);

}  // namespace platform

#endif  // KSSPACK_PLATFORM_OUTPUT_H_
