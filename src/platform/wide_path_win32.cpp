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

// `length` units of `wide` in `code_page` when they come back from it as
// they were; false otherwise.
bool ConvertedExactly(const wchar_t* wide, int length, UINT code_page, std::string* narrow) {
  narrow->clear();
  if (length == 0) return true;
  // UTF-8 and a few others have no best fit and refuse the flag.
  DWORD flags = WC_NO_BEST_FIT_CHARS;
  int size = WideCharToMultiByte(code_page, flags, wide, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0 && GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;
    size = WideCharToMultiByte(code_page, flags, wide, length, nullptr, 0, nullptr, nullptr);
  }
  if (size <= 0) return false;
  narrow->resize(static_cast<std::size_t>(size));
  if (WideCharToMultiByte(code_page, flags, wide, length, &(*narrow)[0], size, nullptr, nullptr) !=
      size) {
    return false;
  }
  // The way back shows what became the default character, or another one.
  // The code pages that refuse the flag above refuse this one too; without
  // it a byte that forms no character comes back as U+FFFD, which differs
  // from what went in all the same.
  DWORD back_flags = MB_ERR_INVALID_CHARS;
  int back = MultiByteToWideChar(code_page, back_flags, narrow->data(), size, nullptr, 0);
  if (back <= 0 && GetLastError() == ERROR_INVALID_FLAGS) {
    back_flags = 0;
    back = MultiByteToWideChar(code_page, back_flags, narrow->data(), size, nullptr, 0);
  }
  if (back != length) return false;
  std::wstring again(static_cast<std::size_t>(back), L'\0');
  MultiByteToWideChar(code_page, back_flags, narrow->data(), size, &again[0], back);
  return again.compare(0, again.size(), wide, static_cast<std::size_t>(length)) == 0;
}

}  // namespace

std::string NarrowPath(const std::wstring& wide, unsigned code_page) {
  std::string narrow;
  if (ConvertedExactly(wide.data(), static_cast<int>(wide.size()), code_page, &narrow)) {
    return narrow;
  }
  // Character by character, each that has no exact form as '?'.
  narrow.clear();
  std::string piece;
  for (std::size_t i = 0; i < wide.size();) {
    const bool pair =
        IS_HIGH_SURROGATE(wide[i]) && i + 1 < wide.size() && IS_LOW_SURROGATE(wide[i + 1]);
    const int length = pair ? 2 : 1;
    narrow += ConvertedExactly(&wide[i], length, code_page, &piece) ? piece : std::string("?");
    i += static_cast<std::size_t>(length);
  }
  return narrow;
}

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
  return ExtendedLengthPath(wide);
}

std::wstring ExtendedLengthPath(const std::wstring& wide) {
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
