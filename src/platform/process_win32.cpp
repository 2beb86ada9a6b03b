// SPDX-License-Identifier: MIT
// The process on Windows: the 32-bit console program built with
// MinGW-w64. Paths and arguments are bytes in the code page that the file
// functions use; option names follow the user's locale.
#include "platform/process.h"

#include <clocale>
#include <cstdlib>

#include <windows.h>

#include "platform/process_win32.h"
#include "platform/wide_path_win32.h"

// The MinGW start-up code must not expand wildcards in argv: arguments
// are taken as typed. (The program splits its own command line anyway;
// this keeps argv[0] and the C runtime's view the same.)
extern "C" {
int _dowildcard = 0;
}

namespace platform {

namespace {

std::array<unsigned char, 256> AsciiUpperCase() {
  std::array<unsigned char, 256> upper{};
  for (int byte = 0; byte < 256; ++byte) {
    upper[byte] = static_cast<unsigned char>(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
  }
  return upper;
}

// The selected locale's mapping; ASCII until a selection.
std::array<unsigned char, 256> g_upper = AsciiUpperCase();

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

unsigned DefaultAnsiCodePage(unsigned long lcid) {
  char text[16] = {0};
  if (GetLocaleInfoA(static_cast<LCID>(lcid), LOCALE_IDEFAULTANSICODEPAGE, text, sizeof text) ==
      0) {
    return 0;
  }
  return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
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
  *upper = AsciiUpperCase();
  const unsigned code_page = DefaultAnsiCodePage(lcid);
  if (code_page == 0) return false;
  const std::array<bool, 256> lead = LeadBytesOfCodePage(code_page);
  for (int byte = 1; byte < 256; ++byte) {
    if (lead[byte]) continue;
    char in = static_cast<char>(byte);
    char out[4] = {0, 0, 0, 0};
    if (LCMapStringA(static_cast<LCID>(lcid), LCMAP_UPPERCASE, &in, 1, out, sizeof out) == 1) {
      (*upper)[byte] = static_cast<unsigned char>(out[0]);
    }
  }
  return true;
}

void SelectUserLocale() {
  const LCID lcid = GetUserDefaultLCID();
  // Only the mapping of option names follows the user's locale; paths
  // keep the file functions' code page (SystemPathRules).
  if (SetThreadLocale(lcid) == 0 || !LocaleUpperCase(lcid, &g_upper)) g_upper = AsciiUpperCase();
  std::setlocale(LC_CTYPE, "");
}

unsigned char UpperCase(unsigned char byte) { return g_upper[byte]; }

LocaleCharacter ReadLocaleCharacter(const char* bytes, std::size_t size) {
  (void)bytes;
  (void)size;
  return {1, false};
}

PathRules SystemPathRules() { return WindowsPathRules(LeadBytesOfCodePage(FileCodePage())); }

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
                                          const std::array<bool, 256>& lead_bytes) {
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
      if (lead_bytes[static_cast<unsigned char>(c)] && i + 1 < n) {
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
  if (line == nullptr) {
    std::vector<std::string> args;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
    return args;
  }
  // The words are paths for the file functions: read in their code page.
  std::vector<std::string> words = SplitCommandLine(line, SystemPathRules().leadBytes);
  if (!words.empty()) words.erase(words.begin());
  return words;
}

}  // namespace platform
