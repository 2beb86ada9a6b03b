// SPDX-License-Identifier: MIT
// Windows side of the platform layer: the 32-bit console program built
// with MinGW-w64. Paths and arguments are bytes in the ANSI code page; the
// file functions get them converted from it the way the ANSI functions
// would, but through the wide functions, which also take long paths.

// rand_s, the C runtime's draw from the system's random source, is
// declared only when this is defined before the first C runtime header.
// The name is the C runtime's own, reserved as it is.
#define _CRT_RAND_S  // NOLINT(bugprone-reserved-identifier)

#include "platform/platform.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>

#include <windows.h>

#include "platform/platform_internal.h"
#include "platform/platform_win32.h"

// The MinGW start-up code must not expand wildcards in argv: arguments
// are taken as typed. (The program splits its own command line anyway;
// this keeps argv[0] and the C runtime's view the same.)
extern "C" {
int _dowildcard = 0;
}

namespace platform {

namespace {

unsigned g_code_page = 0;
unsigned char g_upper[256];
bool g_upper_ready = false;

void UseAsciiUpperCase() {
  for (int byte = 0; byte < 256; ++byte) {
    g_upper[byte] = static_cast<unsigned char>(
        byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
  }
  g_upper_ready = true;
}

// Every byte through LCMapStringA of the locale. Lead bytes, which are no
// character by themselves, and bytes the mapping turns into something
// other than one byte stay as they are.
void UseLocaleUpperCase(LCID lcid) {
  UseAsciiUpperCase();
  for (int byte = 1; byte < 256; ++byte) {
    if (IsLeadByte(static_cast<unsigned char>(byte))) {
      g_upper[byte] = static_cast<unsigned char>(byte);
      continue;
    }
    char in = static_cast<char>(byte);
    char out[4] = {0, 0, 0, 0};
    if (LCMapStringA(lcid, LCMAP_UPPERCASE, &in, 1, out, sizeof out) == 1) {
      g_upper[byte] = static_cast<unsigned char>(out[0]);
    }
  }
}

// The locale's default ANSI code page, or 0 when it has none (locales
// that exist only in Unicode report 0).
unsigned DefaultAnsiCodePage(LCID lcid) {
  char text[16] = {0};
  if (GetLocaleInfoA(lcid, LOCALE_IDEFAULTANSICODEPAGE, text, sizeof text) == 0) return 0;
  return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// The folder part of a path as Windows splits it: up to the last '\',
// '/' or drive colon, reading the double-byte characters of the ANSI code
// page (the one the file functions convert with) whole.
std::string SystemFolderOf(const std::string& path) {
  std::size_t cut = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < path.size()) {
      ++i;
    } else if (IsSeparator(path[i])) {
      cut = i + 1;
    }
  }
  return path.substr(0, cut);
}

// A path for the wide file functions, converted from the ANSI code page as
// the ANSI functions would. Those stop at MAX_PATH; a longer path is made
// full and given the \\?\ prefix, which lifts that limit.
std::wstring WidePath(const std::string& path) {
  std::wstring wide;
  if (!path.empty()) {
    int length = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()),
                                     nullptr, 0);
    if (length <= 0) return std::wstring();
    wide.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), &wide[0], length);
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

// The temporary file being written, removed by the console control
// handler when the run is interrupted (Ctrl+C, Ctrl+Break, the console
// closed). The lock keeps the name and the file in step: the handler
// takes it and never gives it back, so no new file is started while the
// process ends.
CRITICAL_SECTION g_pending_lock;
wchar_t* g_pending_temp = nullptr;
bool g_handler_installed = false;

// Called with the lock held.
void SetPendingTemp(const std::wstring& path) {
  std::free(g_pending_temp);
  std::size_t bytes = (path.size() + 1) * sizeof(wchar_t);
  g_pending_temp = static_cast<wchar_t*>(std::malloc(bytes));
  if (g_pending_temp != nullptr) std::memcpy(g_pending_temp, path.c_str(), bytes);
}

void ClearPendingTemp() {
  std::free(g_pending_temp);
  g_pending_temp = nullptr;
}

// Removes the temporary file and forgets it; called with the lock held.
void RemoveTemp(const std::string& temp) {
  DeleteFileW(WidePath(temp).c_str());
  ClearPendingTemp();
}

// A handle for asking about a file or folder without opening its data.
HANDLE OpenForQuery(const std::string& path) {
  return CreateFileW(WidePath(path).c_str(), 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

namespace internal {

std::uint64_t SystemRandomBits() {
  unsigned int high = 0;
  unsigned int low = 0;
  if (rand_s(&high) != 0 || rand_s(&low) != 0) high = low = 0;
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

std::uint64_t ClockBits() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<std::uint64_t>(now.QuadPart);
}

std::uint64_t ProcessNumber() { return GetCurrentProcessId(); }

bool SeekFile(std::FILE* file, int whence) { return _fseeki64(file, 0, whence) == 0; }

std::int64_t FilePosition(std::FILE* file) { return _ftelli64(file); }

NameTry CreateTemporary(const std::string& temp, OutputHandle* handle) {
  std::wstring wide = WidePath(temp);
  EnterCriticalSection(&g_pending_lock);
  // CREATE_NEW refuses any existing name, links included. Deletion is
  // shared so that the console handler can remove the file while this
  // thread holds it open.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD error = GetLastError();
  if (file != INVALID_HANDLE_VALUE) SetPendingTemp(wide);
  LeaveCriticalSection(&g_pending_lock);
  if (file != INVALID_HANDLE_VALUE) {
    *handle = file;
    return NameTry::kDone;
  }
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NameTry::kTaken
                                                                     : NameTry::kFailed;
}

bool WriteAll(OutputHandle handle, const char* bytes, std::size_t size) {
  while (size > 0) {
    DWORD chunk = size > 0x40000000U ? 0x40000000U : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle, bytes, chunk, &written, nullptr) || written == 0) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

void CloseOutputHandle(OutputHandle handle) { CloseHandle(handle); }

void RemoveTemporary(const std::string& temp) {
  EnterCriticalSection(&g_pending_lock);
  RemoveTemp(temp);
  LeaveCriticalSection(&g_pending_lock);
}

}  // namespace internal

BOOL WINAPI RemovePendingOnInterrupt(DWORD) {
  EnterCriticalSection(&g_pending_lock);
  // The main thread holds the file open; it shares deletion, so the file
  // goes when the process ends and closes it.
  if (g_pending_temp != nullptr) DeleteFileW(g_pending_temp);
  // Not handled here: the next handler (the default one) ends the process.
  return FALSE;
}

void CatchEndingSignals() {
  if (g_handler_installed) return;
  g_handler_installed = true;
  InitializeCriticalSection(&g_pending_lock);
  SetConsoleCtrlHandler(RemovePendingOnInterrupt, TRUE);
}

std::vector<bool> LeadBytesOfCodePage(unsigned code_page) {
  std::vector<bool> lead(256, false);
  CPINFO info;
  if (code_page == 0 || !GetCPInfo(code_page, &info)) return lead;
  // Pairs of first and last byte, ended by a pair of zeros.
  for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
    for (unsigned byte = info.LeadByte[i]; byte <= info.LeadByte[i + 1] && byte < 256; ++byte) {
      lead[byte] = true;
    }
  }
  return lead;
}

bool SelectLocale(unsigned long lcid) {
  unsigned code_page = 0;
  bool ok = SetThreadLocale(static_cast<LCID>(lcid)) != 0;
  if (ok) code_page = DefaultAnsiCodePage(static_cast<LCID>(lcid));
  ok = ok && code_page != 0;
  std::setlocale(LC_ALL, "");
  if (!ok) {
    g_code_page = GetACP();
    SetLeadBytes(LeadBytesOfCodePage(g_code_page));
    UseAsciiUpperCase();
    return false;
  }
  g_code_page = code_page;
  SetLeadBytes(LeadBytesOfCodePage(code_page));
  UseLocaleUpperCase(static_cast<LCID>(lcid));
  return true;
}

unsigned SelectedCodePage() { return g_code_page; }

void ResetLocaleSelection() {
  g_code_page = 0;
  SetLeadBytes(std::vector<bool>());
  UseAsciiUpperCase();
}

void SelectUserLocale() { SelectLocale(GetUserDefaultLCID()); }

const char* SystemSeparators() { return "\\/:"; }

std::string OwnProgramPath(const char* argv0) {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    DWORD length = GetModuleFileNameA(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) break;
    // A full buffer may mean a cut name: try again with more room.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= 32768) break;
    path.resize(path.size() * 2);
  }
  return argv0 != nullptr ? std::string(argv0) : std::string();
}

std::vector<std::string> SplitCommandLine(const std::string& line,
                                          const std::vector<bool>& lead_bytes) {
  auto lead = [&lead_bytes](char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    return byte < lead_bytes.size() && lead_bytes[byte];
  };
  std::vector<std::string> words;
  std::size_t i = 0;
  const std::size_t n = line.size();
  bool program_word = true;
  for (;;) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) break;
    std::string word;
    bool quoted = false;
    while (i < n && (quoted || !IsBlank(line[i]))) {
      char c = line[i];
      if (lead(c) && i + 1 < n) {
        word += line.substr(i, 2);
        i += 2;
      } else if (c == '\\' && !program_word && i + 1 < n && line[i + 1] == '"') {
        word += '"';
        i += 2;
      } else if (c == '"') {
        quoted = !quoted;
        ++i;
      } else {
        word += c;
        ++i;
      }
    }
    words.push_back(word);
    program_word = false;
  }
  return words;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  const char* line = GetCommandLineA();
  if (line == nullptr) return internal::ArgvArguments(argc, argv);
  // The command line arrives in the system's ANSI code page.
  std::vector<std::string> words = SplitCommandLine(line, LeadBytesOfCodePage(GetACP()));
  if (!words.empty()) words.erase(words.begin());
  return words;
}

unsigned char UpperCase(unsigned char byte) {
  if (!g_upper_ready) UseAsciiUpperCase();
  return g_upper[byte];
}

std::FILE* OpenForReading(const std::string& path, bool any_case) {
  // The file system ignores letter case: every spelling finds the file.
  (void)any_case;
  // Without backup semantics a folder does not open.
  HANDLE handle = CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  // Only a file on disk: a console, pipe or device name (CON, a named
  // pipe) would make the read wait or give no file's bytes.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return nullptr;
  }
  int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "rb");
  if (file == nullptr) _close(fd);
  return file;
}

std::uint64_t FolderReadCount() { return 0; }

bool MeasureFile(std::FILE* file, std::uint64_t* size) {
  return internal::MeasureBySeeking(file, size);
}

bool IsSameFile(const std::string& a, const std::string& b) {
  HANDLE first = OpenForQuery(a);
  if (first == INVALID_HANDLE_VALUE) return false;
  HANDLE second = OpenForQuery(b);
  if (second == INVALID_HANDLE_VALUE) {
    CloseHandle(first);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION x;
  BY_HANDLE_FILE_INFORMATION y;
  bool same = GetFileInformationByHandle(first, &x) && GetFileInformationByHandle(second, &y) &&
              x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
              x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
  CloseHandle(second);
  CloseHandle(first);
  return same;
}

bool BeginOutput(const std::string& final_path, PendingOutput* out) {
  internal::StartOutput(final_path, out);
  // A read-only older output stays as it was, as it would if it were
  // written in place; replacing it would leave a writable file.
  DWORD attributes = GetFileAttributesW(WidePath(final_path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return false;
  }
  return internal::CreateNamedOutput(SystemFolderOf(final_path), out);
}

bool CommitOutput(PendingOutput* out) {
  if (!internal::HasHandle(*out)) return false;
  HANDLE file = out->handle;
  out->handle = kNoOutputHandle;
  bool ok = !out->failed;
  if (!CloseHandle(file)) ok = false;
  EnterCriticalSection(&g_pending_lock);
  if (ok && !MoveFileExW(WidePath(out->temp_path).c_str(), WidePath(out->final_path).c_str(),
                         MOVEFILE_REPLACE_EXISTING)) {
    ok = false;
  }
  if (ok) {
    ClearPendingTemp();
  } else {
    RemoveTemp(out->temp_path);
  }
  LeaveCriticalSection(&g_pending_lock);
  out->temp_path.clear();
  return ok;
}

}  // namespace platform
