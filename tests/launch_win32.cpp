// SPDX-License-Identifier: MIT
// Starts a program with a raw command line, for the end-to-end tests of
// the Windows program, which splits its command line itself:
//   ksspack_launch FILE
// The bytes of FILE are the whole command line; its first word names the
// program, found the way CreateProcess finds it. The program shares this
// one's standard handles; its exit status is returned.
#include <cstdio>
#include <string>

#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ksspack_launch COMMAND-LINE-FILE\n");
    return 125;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "ksspack_launch: cannot read %s\n", argv[1]);
    return 125;
  }
  std::string line;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    line.append(buffer, got);
  }
  std::fclose(file);

  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "ksspack_launch: cannot start [%s] (error %lu)\n", line.c_str(),
                 static_cast<unsigned long>(GetLastError()));
    return 125;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
