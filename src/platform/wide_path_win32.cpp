// SPDX-License-Identifier: MIT
#include "platform/wide_path_win32.h"

#include <windows.h>

namespace platform {

namespace {

// FILETIME counts 100-nanosecond steps.
std::int64_t Nanoseconds(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime) *
         100;
}

}  // namespace

unsigned FileCodePage() { return AreFileApisANSI() ? GetACP() : GetOEMCP(); }

std::wstring WidePath(const std::string& path) {
  std::wstring wide;
  if (!path.empty()) {
    const UINT code_page = FileCodePage();
    int length =
        MultiByteToWideChar(code_page, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (length <= 0) return std::wstring();
    wide.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(code_page, 0, path.data(), static_cast<int>(path.size()), &wide[0], length);
  }
  if (wide.size() < MAX_PATH || wide.compare(0, 4, L"\\\\?\\") == 0) return wide;
  DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  DWORD length = GetFullPathNameW(wide.c_str(), needed, &full[0], nullptr);
  if (length == 0 || length >= needed) return wide;
  full.resize(length);
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

bool DescribeOpenFile(NativeHandle handle, FileIdentity* identity, FileStamp* stamp) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  identity->volume = info.dwVolumeSerialNumber;
  identity->file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity->known = true;
  stamp->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp->modified = Nanoseconds(info.ftLastWriteTime);
  // The change time also moves with a change of attributes or name; where
  // the system keeps none, the last write stands in.
  FILE_BASIC_INFO basic;
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    stamp->changed = static_cast<std::int64_t>(basic.ChangeTime.QuadPart) * 100;
  } else {
    stamp->changed = stamp->modified;
  }
  return true;
}

}  // namespace platform
