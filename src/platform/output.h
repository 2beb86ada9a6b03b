// SPDX-License-Identifier: MIT
// Writing an output file so that its final name shows either the older
// file or the complete new one, never a part.
#ifndef KSSPACK_PLATFORM_OUTPUT_H_
#define KSSPACK_PLATFORM_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/file_identity.h"

namespace platform {

// An output being written in its final folder: without a name where the
// system can make such a file (Linux), else under a temporary name. It
// replaces the final name only when CommitOutput succeeds; until then the
// final name is untouched. It has one owner: an output that goes without a
// successful commit is abandoned, so that no early return leaves an open
// file or a temporary name behind.
struct PendingOutput {
  std::string finalPath;
  // POSIX: the output's folder, opened once (and kept for the next output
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
  FileIdentity identity;  // the file being written, known once committed
  // Asked with `existing` when the commit finds the name taken, before the
  // older file is replaced; false leaves it and fails the commit. Set
  // after BeginOutput; where `existing` is known at the begin, the caller
  // looks at it there.
  std::function<bool(const FileIdentity& older)> mayReplace;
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
bool BeginOutput(const std::string& final_path, PendingOutput* out);

// Appends bytes; a failure is remembered and makes the commit fail.
void WriteOutput(PendingOutput* out, const void* data, std::size_t size);

// Appends the pieces in their order, as WriteOutput would one by one, in
// as few system calls as the system allows.
struct OutputPiece {
  const void* data;
  std::size_t size;
};
void WriteOutputPieces(PendingOutput* out, const OutputPiece* pieces, std::size_t count);

// Closes the file and gives it the final name. On any failure nothing of
// it stays and false is returned.
bool CommitOutput(PendingOutput* out);

// Closes and removes the file being written, if any. The destructor does it.
void AbandonOutput(PendingOutput* out);

inline PendingOutput::~PendingOutput() { AbandonOutput(this); }

// For the systems' own output files.

// Starts `out` afresh for `final_path`: what it still held is abandoned,
// and nothing of an earlier output stays in it.
void StartOutput(const std::string& final_path, PendingOutput* out);

}  // namespace platform

#endif  // KSSPACK_PLATFORM_OUTPUT_H_
