// SPDX-License-Identifier: MIT
// Starts a program with a raw command line, for the end-to-end tests of
// the Windows program, which splits its command line itself:
//   ksspack_launch [--utf8] [--end-in FOLDER kill|exit] FILE
// The bytes of FILE are the whole command line (in the code page, or with
// --utf8 in UTF-8 and handed over as UTF-16); its first word names the
// program, found the way CreateProcess finds it. The program shares this
// one's standard handles; its exit status is returned.
// --end-in FOLDER HOW   as soon as a ".ksspack-*" file in FOLDER holds
//                       bytes, the program is ended from outside: "kill"
//                       as the task manager does (TerminateProcess, 137),
//                       "exit" as Ctrl+C or a closed console does (a thread
//                       of the system's making in the program calls
//                       ExitProcess with STATUS_CONTROL_C_EXIT). Status 98
//                       when the program ended before that.
#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

namespace {

constexpr DWORD kKilledStatus = 137;
constexpr int kTooLate = 98;

// A temporary file in `folder` that holds bytes already: a file being
// written, past its first moment.
bool TemporaryFileIn(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\.ksspack-*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool writing = false;
  do {
    writing = found.nFileSizeLow != 0 || found.nFileSizeHigh != 0;
  } while (!writing && FindNextFileW(search, &found));
  FindClose(search);
  return writing;
}

std::wstring Utf16(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          &wide[0], static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return wide;
}

// Ends the running program as `how` says, once it holds a temporary file
// in `folder`; false when it ended first.
bool EndWhenWriting(HANDLE process, const std::wstring& folder, const std::string& how) {
  while (!TemporaryFileIn(folder)) {
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return false;
    Sleep(0);
  }
  if (how == "kill") return TerminateProcess(process, kKilledStatus) != 0;
  // The system's own libraries lie at one address in every process.
  FARPROC exit_address = GetProcAddress(GetModuleHandleA("kernel32.dll"), "ExitProcess");
  auto exit_process =
      reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(exit_address));
  // The thread's argument is the exit status, handed over as a pointer.
  void* status =
      reinterpret_cast<void*>(STATUS_CONTROL_C_EXIT);  // NOLINT(performance-no-int-to-ptr)
  HANDLE thread = CreateRemoteThread(process, nullptr, 0, exit_process, status, 0, nullptr);
  if (thread == nullptr) return false;
  CloseHandle(thread);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool utf8 = false;
  std::wstring end_folder;
  std::string end_how;
  int arg = 1;
  for (; arg < argc - 1; ++arg) {
    if (std::strcmp(argv[arg], "--utf8") == 0) {
      utf8 = true;
    } else if (std::strcmp(argv[arg], "--end-in") == 0 && arg + 3 < argc) {
      end_folder = Utf16(argv[++arg]);
      end_how = argv[++arg];
    } else {
      break;
    }
  }
  if (arg != argc - 1 || (!end_how.empty() && end_how != "kill" && end_how != "exit")) {
    std::fprintf(stderr, "usage: ksspack_launch [--utf8] [--end-in FOLDER kill|exit] FILE\n");
    return 125;
  }
  std::FILE* file = std::fopen(argv[arg], "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "ksspack_launch: cannot read %s\n", argv[arg]);
    return 125;
  }
  std::string line;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    line.append(buffer, got);
  }
  std::fclose(file);

  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process;
  BOOL started = FALSE;
  if (utf8) {
    std::wstring wide = Utf16(line);
    started = CreateProcessW(nullptr, &wide[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process);
  } else {
    STARTUPINFOA startup_a;
    std::memcpy(&startup_a, &startup, sizeof startup_a);
    started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup_a, &process);
  }
  if (!started) {
    std::fprintf(stderr, "ksspack_launch: cannot start [%s] (error %lu)\n", line.c_str(),
                 static_cast<unsigned long>(GetLastError()));
    return 125;
  }
  bool too_late = !end_how.empty() && !EndWhenWriting(process.hProcess, end_folder, end_how);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return too_late ? kTooLate : static_cast<int>(status);
}
