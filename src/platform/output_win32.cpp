// SPDX-License-Identifier: MIT
// Outputs on Windows: a temporary file beside the final name, marked for
// deletion on its own handle from its first moment on, so that the system
// removes it however the process ends (Ctrl+C, the console closed, a kill
// from the task manager or TerminateProcess). The commit clears the mark
// and renames the file over the final name through that same handle.

// rand_s, the C runtime's draw from the system's random source, is
// declared only when this is defined before the first C runtime header.
// The name is the C runtime's own, reserved as it is.
#define _CRT_RAND_S  // NOLINT(bugprone-reserved-identifier)

#include "platform/output_win32.h"
#include "platform/output.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <windows.h>

#include "platform/process.h"
#include "platform/wide_path_win32.h"

namespace platform {

// A Windows output needs nothing of its run: the system removes a
// temporary file with its handle, and no folder is held.
struct OutputRunState {};

OutputRun::OutputRun() : state(std::make_unique<OutputRunState>()) {}
OutputRun::~OutputRun() = default;
OutputRun::OutputRun(OutputRun&&) noexcept = default;
OutputRun& OutputRun::operator=(OutputRun&&) noexcept = default;

// An ending of the run leaves nothing to clean up: the temporary file is
// marked for deletion on its handle.
void CatchEndingSignalsWhereDropped(OutputRun*) {}

namespace {

// Fresh bits for each name from the system's random source; a name that
// is taken is simply a retry.
std::uint64_t RandomNameBits() {
  unsigned int high = 0;
  unsigned int low = 0;
  if (rand_s(&high) != 0 || rand_s(&low) != 0) high = low = 0;
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Sets or clears the open file's mark for deletion at its last close.
bool MarkForDeletion(HANDLE file, BOOL remove) {
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = remove;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

}  // namespace

std::vector<unsigned char> RenameInfoFor(const std::wstring& wide_final, OlderFile older) {
  // The structure ends in the name, which must also end in a zero: the
  // one character of the structure's own makes room for it. Its length is
  // counted in bytes.
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + wide_final.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = older == OlderFile::kReplace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength =
      static_cast<DWORD>(wide_final.size()) * static_cast<DWORD>(sizeof(wchar_t));
  std::memcpy(rename->FileName, wide_final.c_str(), (wide_final.size() + 1) * sizeof(wchar_t));
  return buffer;
}

TemporaryTry TemporaryTryAfter(unsigned long error) {
  // A name whose file is being deleted (a pending delete, as of a
  // temporary file of another run that still holds it) is refused as
  // access denied. A folder that refuses every file gives that too, and
  // ends after the tries.
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
    return TemporaryTry::kTaken;
  }
  return TemporaryTry::kFailed;
}

// CREATE_NEW refuses any existing name, a stale file of this pattern or a
// link alike. The file is shared with no one, and marked before a byte is
// written; a kill between the two calls is the one moment that can leave
// an empty file of this pattern.
TemporaryTry CreateTemporaryOutput(const std::string& temp, PendingOutput* out) {
  const std::wstring wide = WidePath(temp);
  if (wide.empty()) return TemporaryTry::kFailed;
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return TemporaryTryAfter(GetLastError());
  if (!MarkForDeletion(file, TRUE)) {
    CloseHandle(file);
    DeleteFileW(wide.c_str());
    return TemporaryTry::kFailed;
  }
  out->handle = file;
  out->tempName = temp;
  return TemporaryTry::kMade;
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

// Gives the open file the name `wide_final`, replacing a file there when
// `older` allows; a name taken is then ERROR_ALREADY_EXISTS.
bool RenameOpenFile(HANDLE file, const std::wstring& wide_final, OlderFile older) {
  std::vector<unsigned char> buffer = RenameInfoFor(wide_final, older);
  return SetFileInformationByHandle(file, FileRenameInfo, buffer.data(),
                                    static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

bool BeginOutput(const std::string& final_path, OutputRun* run, PendingOutput* out) {
  StartOutput(final_path, run, out);
  const std::wstring wide_final = WidePath(final_path);
  if (wide_final.empty()) return false;
  // A read-only older output stays as it was, as it would if it were
  // written in place; replacing it would leave a writable file.
  DWORD attributes = GetFileAttributesW(wide_final.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!folder && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
    out->replacing = !folder;
    out->nameTaken = true;
    out->existing = IdentityReached(wide_final);
  }
  // The folder as Windows splits the path, in the file functions' code page.
  const std::string folder = DirectoryPrefix(SystemPathRules(), final_path);
  out->finalName = final_path.substr(folder.size());
  TemporaryTry made = TryTemporaryNames(RandomNameBits, [&](const std::string& temp) {
    return CreateTemporaryOutput(folder + temp, out);
  });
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

// The mark goes only for the rename: a file that cannot take the final
// name is marked again and goes with its handle, unless the name was
// found taken where `older` keeps it.
CommitResult CommitOutput(PendingOutput* out, OlderFile older) {
  if (out->handle == kNoHandle) return CommitResult::kFailed;
  // The name was looked at when the file was made.
  if (!out->failed && out->nameTaken && older == OlderFile::kKeep) return CommitResult::kNameTaken;
  const std::wstring wide_final = WidePath(out->finalPath);
  bool renamed = false;
  bool marked = true;
  if (!out->failed && !wide_final.empty() && MarkForDeletion(out->handle, FALSE)) {
    marked = false;
    renamed = RenameOpenFile(out->handle, wide_final, older);
    const bool taken = !renamed && GetLastError() == ERROR_ALREADY_EXISTS;
    if (!renamed) marked = MarkForDeletion(out->handle, TRUE);
    // A file that took the name since the begin: looked at now.
    if (taken && marked && older == OlderFile::kKeep) {
      out->nameTaken = true;
      DWORD attributes = GetFileAttributesW(wide_final.c_str());
      out->replacing =
          attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
      out->existing = IdentityReached(wide_final);
      return CommitResult::kNameTaken;
    }
  }
  CloseHandle(out->handle);
  out->handle = kNoHandle;
  if (!marked) DeleteFileW(WidePath(out->tempName).c_str());
  out->tempName.clear();
  return renamed ? CommitResult::kCommitted : CommitResult::kFailed;
}

void AbandonOutput(PendingOutput* out) {
  // The mark removes the file with its handle.
  if (out->handle != kNoHandle) CloseHandle(out->handle);
  out->handle = kNoHandle;
  out->tempName.clear();
}

}  // namespace platform
