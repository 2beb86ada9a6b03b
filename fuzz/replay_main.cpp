// SPDX-License-Identifier: MIT
// Runs a fuzz target without libFuzzer, on its generated seeds and on
// files: the way ctest replays the corpora of inputs that once found a
// fault. A file whose name ends in ".hex" holds the input as hex digits
// (white space ignored, '#' starts a comment to the line's end).
//
//   NAME [--seeds] [--write-seeds FOLDER] [FILE-OR-FOLDER...]
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "fixtures.h"
#include "fuzz_support.h"

namespace {

// Feeds inputs to the fuzz target in this process, one after another in argument order. Seeds come
// from the target itself; paths are walked down to files, and hex files are decoded first. A
// property that fails aborts the program, while a path that cannot be replayed ends it with status
// 1.
bool DecodeHex(const Bytes& text, FuzzInput* out) {
  out->clear();
  // The first digit of a pair waits here, -1 meaning none; white space or a comment between the
  // two digits does not drop it.
  int high = -1;
  bool comment = false;
  for (unsigned char c : text) {
    if (comment) {
      comment = c != '\n';
      continue;
    }
    if (c == '#') {
      comment = true;
    } else if (std::isxdigit(c)) {
      int digit = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
      if (high < 0) {
        high = digit;
      } else {
        // For "4a", 4 * 16 + 10 gives 0x4A.
        out->push_back(static_cast<unsigned char>(high * 16 + digit));
        high = -1;
      }
    } else if (!std::isspace(c)) {
      return false;
    }
  }
  // An odd number of digits leaves one waiting and fails the decode.
  return high < 0;
}

bool EndsWith(const std::string& text, const char* tail) {
  std::size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

bool ReplayFile(const std::string& path, int* count) {
  Bytes bytes = ReadBytes(path);
  if (EndsWith(path, ".hex")) {
    FuzzInput decoded;
    if (!DecodeHex(bytes, &decoded)) {
      std::fprintf(stderr, "%s: not hex\n", path.c_str());
      return false;
    }
    bytes = decoded;
  }
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  ++*count;
  return true;
}

bool Replay(const std::string& path, int* count) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    std::fprintf(stderr, "%s: not found\n", path.c_str());
    return false;
  }
  if (!S_ISDIR(info.st_mode)) return ReplayFile(path, count);
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    // Skips "." and "..", which would recurse without end, and hidden files too.
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  closedir(dir);
  // readdir gives no fixed order; sorting makes every replay run the same sequence.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string file = path;
    file += '/';
    file += name;
    if (!ReplayFile(file, count)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--seeds" || arg == "--write-seeds") {
      std::vector<FuzzInput> seeds;
      FuzzSeeds(&seeds);
      if (arg == "--write-seeds") {
        // A missing folder argument exits with 2, apart from the 1 of a failed read or write.
        if (i + 1 >= argc) return 2;
        std::string folder = argv[++i];
        for (std::size_t n = 0; n < seeds.size(); ++n) {
          if (!WriteBytes(folder + "/seed-" + std::to_string(n), seeds[n])) return 1;
        }
        continue;
      }
      for (const FuzzInput& seed : seeds) {
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
        ++count;
      }
      continue;
    }
    if (!Replay(arg, &count)) return 1;
  }
  std::printf("%s: %d inputs replayed\n", argv[0], count);
  return 0;
}
