// SPDX-License-Identifier: MIT
// The file-name helpers and the kit candidates on arbitrary paths and name
// fields, with the Windows separators in a single-byte code page and with a
// double-byte lead-byte set, and with the POSIX separator alone, compared
// with a plain second walk over the same bytes.
//
// Input: one byte of mode (bit 0: a lead-byte set follows as a 16-byte
// map of 0x80-0xFF; bit 1: only '/' separates), the path up to a zero
// byte, then the name field.
#include <array>
#include <cstring>

#include "convert/convert_song.h"
#include "fuzz_support.h"
#include "portable/path_rules.h"

namespace {

struct Walk {
  std::string prefix;
  std::string stripped;
};

// One pass over the path, character by character.
Walk ReferenceWalk(const std::string& path, const std::array<bool, 256>& lead, bool posix) {
  Walk walk;
  std::size_t cut = 0;
  bool dot_seen = false;
  std::size_t dot = 0;
  std::size_t i = 0;
  while (i < path.size()) {
    unsigned char byte = static_cast<unsigned char>(path[i]);
    if (lead[byte] && i + 1 < path.size()) {
      i += 2;
      continue;
    }
    if (byte == '/' || (!posix && (byte == '\\' || byte == ':'))) {
      cut = i + 1;
      dot_seen = false;
    } else if (byte == '.') {
      dot_seen = true;
      dot = i;
    }
    ++i;
  }
  walk.prefix = path.substr(0, cut);
  walk.stripped = dot_seen ? path.substr(0, dot) : path;
  return walk;
}

std::string ReferenceKitName(const unsigned char* field) {
  std::string name;
  for (int i = 0; i < 8; ++i) {
    if (field[i] == ' ' || field[i] == 0) break;
    name.push_back(static_cast<char>(field[i]));
  }
  return name;
}

}  // namespace

void FuzzSeeds(std::vector<FuzzInput>* seeds) {
  auto add = [&](int mode, const std::string& path, const std::string& field) {
    bool lead = (mode & 1) != 0;
    FuzzInput input{static_cast<unsigned char>(mode)};
    if (lead) {
      // 0x81-0x9F and 0xE0-0xFC, as in the usual Japanese code page.
      for (int i = 0; i < 16; ++i) {
        unsigned char bits = 0;
        for (int b = 0; b < 8; ++b) {
          int byte = 0x80 + i * 8 + b;
          if ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) bits |= 1 << b;
        }
        input.push_back(bits);
      }
    }
    input.insert(input.end(), path.begin(), path.end());
    input.push_back(0);
    input.insert(input.end(), field.begin(), field.end());
    seeds->push_back(input);
  };
  add(0, "D:\\MUSIC\\TUNE.MBM", "ROCK    ");
  add(0, "songs/my.dir/TUNE", "DRUMKIT12");
  add(0, "..\\TUNE.OLD.MBM", " ROCK");
  add(0, "TUNE.", std::string("AB\0CD", 5));
  add(1, "\x95\\.MBM", "\x95\\KIT");
  add(1, "dir/\x81", "a/b");
  add(1, "x:\xE0:y.z\x9F", "../../x");
  add(2, "Intro: part 1.MBM", "A:B\\C");
  add(2, "v1.0\x8F\xB0\xA1/SONG", "../ROCK");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzReader reader{data, size};
  std::array<bool, 256> lead{};
  unsigned char mode = TakeByte(&reader);
  bool posix = (mode & 2) != 0;
  if (mode & 1) {
    for (int i = 0; i < 16; ++i) {
      unsigned char bits = TakeByte(&reader);
      for (int b = 0; b < 8; ++b) lead[0x80 + i * 8 + b] = (bits >> b) & 1;
    }
  }
  // POSIX reads every byte alone: a lead-byte set given with it is unused.
  if (posix) lead.fill(false);
  const platform::PathRules rules =
      posix ? platform::PosixPathRules() : platform::WindowsPathRules(lead);
  std::string path = TakeString(&reader);
  // A song's bytes from the kit name field on; the field needs no end.
  FuzzInput rest = TakeBytes(&reader, 8);
  unsigned char song[kSongMinimumSize];
  std::memset(song, 0x20, sizeof song);
  if (!rest.empty()) std::memcpy(song + kSongKitNameOffset, rest.data(), rest.size());

  Walk ref = ReferenceWalk(path, lead, posix);
  FUZZ_CHECK(platform::DirectoryPrefix(rules, path) == ref.prefix);
  FUZZ_CHECK(platform::StripExtension(rules, path) == ref.stripped);
  std::string kit_name = ReferenceKitName(song + kSongKitNameOffset);
  std::string appended = path;
  AppendKitName(&appended, song + kSongKitNameOffset);
  FUZZ_CHECK(appended == path + kit_name);

  SongNames names = NamesOfSong(rules, path, song);
  FUZZ_CHECK(names.folder == ref.prefix);
  FUZZ_CHECK(names.kits[0] == ref.prefix + kit_name + ".MBK");
  FUZZ_CHECK(names.kits[1] == ref.stripped + ".MBK");
  FUZZ_CHECK(names.kits[2] == ref.prefix + "DEFAULT.MBK");
  // A name taken from the song may name a kit, never a folder: when the
  // first candidate is opened, the kit name adds no folder of its own.
  Walk kit_walk = ReferenceWalk(kit_name, lead, posix);
  FUZZ_CHECK(names.firstKitAllowed == kit_walk.prefix.empty());
  if (names.firstKitAllowed) {
    FUZZ_CHECK(ReferenceWalk(names.kits[0], lead, posix).prefix == ref.prefix);
    // Nor does the system, which splits at every '/', see a way out of
    // the song's folder in it.
    std::string own = names.kits[0].substr(ref.prefix.size());
    std::size_t start = 0;
    for (std::size_t end; (end = own.find('/', start)) != std::string::npos; start = end + 1) {
      FUZZ_CHECK(own.compare(start, end - start, "..") != 0);
    }
  }
  FUZZ_CHECK(names.output == ref.stripped + ".KSS");
  return 0;
}
