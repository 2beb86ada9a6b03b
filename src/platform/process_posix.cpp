// SPDX-License-Identifier: MIT
// The process on POSIX systems: Linux, macOS and the other Unixes.
#include "platform/process.h"

#include <cctype>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include <unistd.h>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif
#ifdef __linux__
#include <sys/auxv.h>
#endif

namespace platform {

namespace {

// The full path of an existing file, with links and "." and ".." resolved;
// empty when it cannot be had.
std::string Resolved(const char* path) {
  if (path == nullptr || *path == '\0') return std::string();
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr) return std::string();
  std::string result(resolved);
  std::free(resolved);
  return result;
}

#ifdef __linux__
// The full path of a file that may be gone (a program deleted while it
// runs): its folder resolved, its name as given. Empty when the folder
// cannot be resolved either.
std::string ResolvedFolderOf(const char* path) {
  if (path == nullptr || *path == '\0') return std::string();
  std::string given(path);
  std::size_t slash = given.rfind('/');
  std::string name = given.substr(slash == std::string::npos ? 0 : slash + 1);
  std::string folder = slash == std::string::npos ? "." : given.substr(0, slash == 0 ? 1 : slash);
  std::string resolved = Resolved(folder.c_str());
  if (resolved.empty() || name.empty() || name == "." || name == "..") return std::string();
  if (resolved != "/") resolved += '/';
  return resolved + name;
}
#endif

#ifndef __APPLE__
// The program's own file as the system names it in /proc: a full path
// with links resolved. Empty without /proc, or when the file is gone
// (the name then ends in " (deleted)").
std::string ProcessFile() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::string();
  std::string path(buffer, static_cast<std::size_t>(length));
  static const char kDeleted[] = " (deleted)";
  const std::size_t deleted_length = sizeof kDeleted - 1;
  if (path[0] != '/' ||
      (path.size() > deleted_length &&
       path.compare(path.size() - deleted_length, deleted_length, kDeleted) == 0)) {
    return std::string();
  }
  return path;
}
#endif

// The first file named `name` in a folder of PATH that may be run, as a
// shell finds a command given without a folder.
std::string SearchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::string();
  std::string folders = path;
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    // An empty entry is the current folder.
    std::string folder = end == start ? "." : folders.substr(start, end - start);
    std::string candidate = folder;
    candidate += '/';
    candidate += name;
    if (access(candidate.c_str(), X_OK) == 0) {
      std::string resolved = Resolved(candidate.c_str());
      if (!resolved.empty()) return resolved;
    }
    start = end + 1;
  }
  return std::string();
}

}  // namespace

CaseMapping SelectUserLocale() {
  // Only the character classes: the case mapping, white space and the
  // characters of names are all that the program takes from the locale.
  std::setlocale(LC_CTYPE, "");
  CaseMapping upper{};
  for (int byte = 0; byte < 256; ++byte)
    upper[byte] = static_cast<unsigned char>(std::toupper(byte));
  return upper;
}

LocaleCharacter ReadLocaleCharacter(const char* bytes, std::size_t size) {
  std::mbstate_t state{};
  wchar_t wide = 0;
  std::size_t length = std::mbrtowc(&wide, bytes, size, &state);
  // 0 is the null character, one byte; -1 and -2 are bytes that begin no
  // whole character.
  if (length == 0) return {1, true};
  if (length > size) return {1, false};
  return {length, std::iswcntrl(static_cast<std::wint_t>(wide)) != 0};
}

PathRules SystemPathRules() { return PosixPathRules(); }

std::string OwnProgramPath(const char* argv0) {
  std::string path;
#ifdef __APPLE__
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string raw(size, '\0');
  if (_NSGetExecutablePath(&raw[0], &size) == 0) {
    raw.resize(std::strlen(raw.c_str()));
    path = Resolved(raw.c_str());
    if (path.empty()) path = raw;
  }
#else
  path = ProcessFile();
#endif
#ifdef __linux__
  // Without /proc, or with the file deleted: the name the program was
  // started by, as the system recorded it, made absolute against the
  // folder it was started in.
  if (path.empty()) {
    // The auxiliary vector holds the name's address as a number.
    const char* started =
        reinterpret_cast<const char*>(getauxval(AT_EXECFN));  // NOLINT(performance-no-int-to-ptr)
    path = Resolved(started);
    if (path.empty()) path = ResolvedFolderOf(started);
  }
#endif
  if (path.empty() && argv0 != nullptr) {
    // A bare name was found through PATH; anything else names the file.
    path = std::strchr(argv0, '/') == nullptr ? SearchPath(argv0) : Resolved(argv0);
    if (path.empty()) path = argv0;
  }
  return path;
}

ProgramFile OwnProgramFile(const char* argv0) { return ProgramFile{OwnProgramPath(argv0), {}}; }

bool OpenBesideProgram(const ProgramFile& program, const std::string& name, FolderIndex* index,
                       InputFile* file) {
  std::string path = DirectoryPrefix(PosixPathRules(), program.path) + name;
  if (!OpenInput(path, LetterCase::kAny, index, file)) return false;
  if (file->path.empty()) file->path = std::move(path);
  return true;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
  return args;
}

}  // namespace platform
