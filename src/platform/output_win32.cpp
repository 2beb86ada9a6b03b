// SPDX-License-Identifier: MIT
// Outputs on Windows: a named temporary file beside the final name,
// moved over it once complete. The console handler removes it when the
// run is interrupted; the one lock of signals_win32.cpp keeps the name,
// the file and the handler in step.

// rand_s, the C runtime's draw from the system's random source, is
// declared only when this is defined before the first C runtime header.
// The name is the C runtime's own, reserved as it is.
#define _CRT_RAND_S  // NOLINT(bugprone-reserved-identifier)

#include "platform/output_win32.h"
#include "platform/output.h"

#include <cstdlib>

#include <windows.h>

#include "platform/process.h"
#include "platform/signals.h"
#include "platform/wide_path_win32.h"

namespace platform {

namespace {

// Tries at a free temporary name: with random names only a folder full of
// files of this program's own pattern could use them up.
constexpr int kNameTries = 100;

// Fresh bits for each name from the system's random source; a name that
// is taken is simply a retry.
std::uint64_t RandomNameBits() {
  unsigned int high = 0;
  unsigned int low = 0;
  if (rand_s(&high) != 0 || rand_s(&low) != 0) high = low = 0;
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

}  // namespace

// Under the lock, so that the handler never misses a file that exists.
// CREATE_NEW refuses any existing name, a stale file of this pattern or a
// link alike. Deletion is shared so that the handler can remove the file
// while this thread holds it open.
TemporaryTry CreateTemporaryOutput(const std::string& temp, PendingOutput* out) {
  const std::wstring wide = WidePath(temp);
  if (wide.empty()) return TemporaryTry::kFailed;
  TemporaryTry result = TemporaryTry::kFailed;
  WithEndingSignalsHeld([&] {
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
        result = TemporaryTry::kTaken;
      return;
    }
    out->handle = file;
    out->tempName = temp;
    SetPendingTemporary(kNoHandle, temp);
    result = TemporaryTry::kMade;
  });
  return result;
}

namespace {

// The identity of the file or folder that `wide` reaches, links followed;
// unknown when nothing is there.
FileIdentity IdentityReached(const std::wstring& wide) {
  FileIdentity identity;
  HANDLE query =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (query == INVALID_HANDLE_VALUE) return identity;
  FileStamp unused;
  if (!DescribeOpenFile(query, &identity, &unused)) identity = FileIdentity();
  CloseHandle(query);
  return identity;
}

// Removes the temporary file and forgets it, while the handler waits.
void RemoveTemporary(PendingOutput* out) {
  if (out->tempName.empty()) return;
  const std::wstring wide = WidePath(out->tempName);
  WithEndingSignalsHeld([&] {
    DeleteFileW(wide.c_str());
    ClearPendingTemporary();
  });
  out->tempName.clear();
}

}  // namespace

bool BeginOutput(const std::string& final_path, PendingOutput* out) {
  CatchEndingSignals();
  AbandonOutput(out);
  *out = PendingOutput();
  out->finalPath = final_path;
  const std::wstring wide_final = WidePath(final_path);
  if (wide_final.empty()) return false;
  // A read-only older output stays as it was, as it would if it were
  // written in place; replacing it would leave a writable file.
  DWORD attributes = GetFileAttributesW(wide_final.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!folder && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
    out->replacing = !folder;
    out->existing = IdentityReached(wide_final);
  }
  // The folder as Windows splits the path, in the file functions' code page.
  const std::size_t folder_length = FolderPartLength(SystemPathRules(), final_path);
  const std::string folder = final_path.substr(0, folder_length);
  out->finalName = final_path.substr(folder_length);
  TemporaryTry made = TemporaryTry::kTaken;
  for (int i = 0; i < kNameTries && made == TemporaryTry::kTaken; ++i) {
    made = CreateTemporaryOutput(folder + TemporaryOutputName(RandomNameBits()), out);
  }
  FileStamp unused;
  return made == TemporaryTry::kMade && DescribeOpenFile(out->handle, &out->identity, &unused);
}

void WriteOutput(PendingOutput* out, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (!out->failed && size > 0) {
    DWORD chunk = size > 0x40000000U ? 0x40000000U : static_cast<DWORD>(size);
    DWORD written = 0;
    if (out->handle == kNoHandle || !WriteFile(out->handle, bytes, chunk, &written, nullptr) ||
        written == 0) {
      out->failed = true;
      break;
    }
    bytes += written;
    size -= written;
  }
}

void WriteOutputPieces(PendingOutput* out, const OutputPiece* pieces, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) WriteOutput(out, pieces[i].data, pieces[i].size);
}

bool CommitOutput(PendingOutput* out) {
  if (out->handle == kNoHandle) return false;
  bool ok = !out->failed;
  if (!CloseHandle(out->handle)) ok = false;
  out->handle = kNoHandle;
  const std::wstring wide_temp = WidePath(out->tempName);
  const std::wstring wide_final = WidePath(out->finalPath);
  WithEndingSignalsHeld([&] {
    if (ok && !MoveFileExW(wide_temp.c_str(), wide_final.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      ok = false;
    }
    if (!ok) DeleteFileW(wide_temp.c_str());
    ClearPendingTemporary();
  });
  out->tempName.clear();
  return ok;
}

void AbandonOutput(PendingOutput* out) {
  if (out->handle != kNoHandle) CloseHandle(out->handle);
  out->handle = kNoHandle;
  RemoveTemporary(out);
}

}  // namespace platform
