// SPDX-License-Identifier: MIT
#include "test_files.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

// kKitSearchCases: the text of tests/cases/kit_search.txt.
#include "kit_search_cases.inc"

// Gives tests real files to work on: a uniquely named folder that lives as long as its object,
// whole-file reads and writes, and a lead-byte table.
TempFolder::TempFolder() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    std::filesystem::path candidate =
        base / ("ksspack-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    // False means the directory already exists, so the loop draws another name; other failures
    // throw.
    if (std::filesystem::create_directory(candidate)) {
      path = candidate.generic_string() + "/";
      return;
    }
  }
}

TempFolder::~TempFolder() {
  // With an error_code, a failed removal doesn't throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void WriteAll(const std::string& path, const std::string& text) {
  // Binary mode keeps "\n" from becoming "\r\n" on Windows; an existing file is replaced.
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An empty file gives "" instead, so the two cases stay distinct.
  if (!in) return "-";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::array<bool, 256> ShiftJisLeadBytes() {
  std::array<bool, 256> lead{};
  for (int b = 0x81; b <= 0x9F; ++b) lead[b] = true;
  for (int b = 0xE0; b <= 0xFC; ++b) lead[b] = true;
  return lead;
}

namespace {

// The fields of `line` between its '|' separators.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == '|') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// `text` with the printf escapes of the case file (only \n) read.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::vector<KitSearchCase> KitSearchCases() {
  std::vector<KitSearchCase> cases;
  std::istringstream in(kKitSearchCases);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields = Fields(line);
    fields.resize(5);
    KitSearchCase c;
    c.what = fields[0];
    std::istringstream files(fields[1]);
    std::string file;
    while (files >> file) {
      if (file.back() == '/') {
        c.files.push_back({file.substr(0, file.size() - 1), 0, true});
      } else {
        std::size_t colon = file.rfind(':');
        c.files.push_back({file.substr(0, colon), std::stoul(file.substr(colon + 1)), false});
      }
    }
    c.field = fields[2];
    c.used = fields[3] == "-" ? std::string() : fields[3];
    c.messages = Unescaped(fields[4]);
    cases.push_back(c);
  }
  return cases;
}
