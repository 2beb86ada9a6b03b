// SPDX-License-Identifier: MIT
// Inputs on Windows. The file system ignores letter case, so every
// spelling of a name finds the file and no folder index is kept.
#include "platform/input.h"

#include <windows.h>

#include "platform/wide_path_win32.h"

namespace platform {

bool OpenInput(const std::string& path, LetterCase letter_case, FolderIndex* index,
               InputFile* file) {
  (void)letter_case;
  (void)index;
  if (!OpenWideInput(WidePath(path), file)) return false;
  file->path = path;
  return true;
}

bool OpenWideInput(const std::wstring& wide, InputFile* file) {
  CloseInput(file);
  // Without backup semantics a folder does not open.
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // Only a file on disk: a console, pipe or device name (CON, NUL, a named
  // pipe) would make the read wait or give no file's bytes.
  FileIdentity identity;
  FileStamp stamp;
  if (GetFileType(handle) != FILE_TYPE_DISK || !DescribeOpenFile(handle, &identity, &stamp)) {
    CloseHandle(handle);
    return false;
  }
  file->handle = handle;
  file->identity = identity;
  file->stamp = stamp;
  file->path.clear();
  return true;
}

std::size_t ReadInput(InputFile* file, void* buffer, std::size_t size) {
  char* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size && file->handle != kNoHandle) {
    std::size_t left = size - done;
    DWORD chunk = left > 0x40000000U ? 0x40000000U : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!ReadFile(file->handle, bytes + done, chunk, &got, nullptr) || got == 0) break;
    done += got;
  }
  return done;
}

bool InputUnchanged(const InputFile& file) {
  FileIdentity identity;
  FileStamp stamp;
  return file.handle != kNoHandle && DescribeOpenFile(file.handle, &identity, &stamp) &&
         stamp == file.stamp;
}

void CloseInput(InputFile* file) {
  if (file->handle != kNoHandle) CloseHandle(file->handle);
  file->handle = kNoHandle;
}

}  // namespace platform
