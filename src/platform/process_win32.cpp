// SPDX-License-Identifier: MIT
// The process on Windows: the 32-bit console program built with
// MinGW-w64. Paths and arguments are bytes in the code page that the file
// functions use, taken from the system's UTF-16 without best fit; option
// names follow the user's locale.
#include "platform/process.h"

#include <clocale>

#include <windows.h>

#include "platform/process_win32.h"
#include "platform/wide_path_win32.h"
#include "portable/command_line.h"

// The MinGW start-up code must not expand wildcards in argv: arguments
// are taken as typed. (The program splits its own command line anyway;
// this keeps argv[0] and the C runtime's view the same.)
extern "C" {
int _dowildcard = 0;
}

namespace platform {

namespace {

// The ASCII mapping of every byte, as names are compared.
std::array<unsigned char, 256> AsciiUpperCaseTable() {
  std::string bytes(256, '\0');
  for (int byte = 0; byte < 256; ++byte) bytes[byte] = static_cast<char>(byte);
  bytes = AsciiUpperCase(bytes);
  std::array<unsigned char, 256> upper{};
  for (int byte = 0; byte < 256; ++byte) upper[byte] = static_cast<unsigned char>(bytes[byte]);
  return upper;
}

// The selected locale's mapping; ASCII until a selection.
std::array<unsigned char, 256> g_upper = AsciiUpperCaseTable();

std::u16string Utf16(const std::wstring& wide) { return std::u16string(wide.begin(), wide.end()); }
std::wstring Wide(const std::u16string& units) { return std::wstring(units.begin(), units.end()); }

// The path of the program's file as the system gives it; empty when it
// cannot be had.
std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    // A full buffer may mean a cut name: try again with more room.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= 32768) return std::wstring();
    path.resize(path.size() * 2);
  }
}

}  // namespace

unsigned DefaultAnsiCodePage(unsigned long lcid) {
  DWORD code_page = 0;
  if (GetLocaleInfoW(static_cast<LCID>(lcid), LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                     reinterpret_cast<LPWSTR>(&code_page),
                     sizeof code_page / sizeof(wchar_t)) == 0) {
    return 0;
  }
  return code_page;
}

std::array<bool, 256> LeadBytesOfCodePage(unsigned code_page) {
  std::array<bool, 256> lead{};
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

bool LocaleUpperCase(unsigned long lcid, std::array<unsigned char, 256>* upper) {
  *upper = AsciiUpperCaseTable();
  const unsigned code_page = DefaultAnsiCodePage(lcid);
  if (code_page == 0) return false;
  const std::array<bool, 256> lead = LeadBytesOfCodePage(code_page);
  // Through UTF-16 and back without best fit: LCMapStringA would give a
  // look-alike for an upper case that the code page lacks.
  for (int byte = 1; byte < 256; ++byte) {
    if (lead[byte]) continue;
    const char in = static_cast<char>(byte);
    wchar_t wide = 0;
    wchar_t mapped[4] = {0, 0, 0, 0};
    if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, &in, 1, &wide, 1) != 1 ||
        LCMapStringW(static_cast<LCID>(lcid), LCMAP_UPPERCASE, &wide, 1, mapped, 4) != 1) {
      continue;
    }
    const std::string out = NarrowPath(std::wstring(1, mapped[0]), code_page);
    if (out.size() == 1 && (out[0] != '?' || mapped[0] == L'?')) {
      (*upper)[byte] = static_cast<unsigned char>(out[0]);
    }
  }
  return true;
}

void SelectUserLocale() {
  const LCID lcid = GetUserDefaultLCID();
  // Only the mapping of option names follows the user's locale; paths
  // keep the file functions' code page (SystemPathRules).
  if (SetThreadLocale(lcid) == 0 || !LocaleUpperCase(lcid, &g_upper))
    g_upper = AsciiUpperCaseTable();
  std::setlocale(LC_CTYPE, "");
}

unsigned char UpperCase(unsigned char byte) { return g_upper[byte]; }

LocaleCharacter ReadLocaleCharacter(const char* bytes, std::size_t size) {
  (void)bytes;
  (void)size;
  return {1, false};
}

PathRules SystemPathRules() { return WindowsPathRules(LeadBytesOfCodePage(FileCodePage())); }

std::vector<std::string> CommandLineWords(const std::wstring& line, unsigned code_page) {
  std::vector<std::string> words;
  for (const std::u16string& word : SplitCommandLine(Utf16(line))) {
    words.push_back(NarrowPath(Wide(word), code_page));
  }
  return words;
}

ProgramFile OwnProgramFile(const char* argv0) {
  std::wstring wide = ModulePath();
  const wchar_t* line = GetCommandLineW();
  if (wide.empty() && line != nullptr) {
    // The word that started the program, as the system handed it over.
    std::vector<std::u16string> words = SplitCommandLine(Utf16(line));
    if (!words.empty()) wide = Wide(words.front());
  }
  ProgramFile program;
  if (wide.empty()) {
    if (argv0 != nullptr) program.path = argv0;
    return program;
  }
  program.path = NarrowPath(wide, FileCodePage());
  program.widePath = Utf16(wide);
  return program;
}

std::string OwnProgramPath(const char* argv0) { return OwnProgramFile(argv0).path; }

bool OpenBesideProgram(const ProgramFile& program, const std::string& name, FolderIndex* index,
                       InputFile* file) {
  if (program.widePath.empty()) {
    return OpenInput(DirectoryPrefix(SystemPathRules(), program.path) + name, LetterCase::kAny,
                     index, file);
  }
  std::wstring path = Wide(program.widePath);
  const std::size_t separator = path.find_last_of(L"\\/");
  path.resize(separator == std::wstring::npos ? 0 : separator + 1);
  path.append(name.begin(), name.end());
  return OpenWideInput(ExtendedLengthPath(path), file);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  const wchar_t* line = GetCommandLineW();
  if (line == nullptr) {
    std::vector<std::string> args;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
    return args;
  }
  // The words are paths for the file functions: put in their code page.
  std::vector<std::string> words = CommandLineWords(line, FileCodePage());
  if (!words.empty()) words.erase(words.begin());
  return words;
}

}  // namespace platform
