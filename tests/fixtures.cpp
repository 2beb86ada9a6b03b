// SPDX-License-Identifier: MIT
#include "fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kss/boot_image.h"

namespace {

// The address follows the name's zero byte, low byte first, the order in which ExpectedKss copies
// it into a jump.
void PutName(Bytes* out, const char* name, std::uint16_t address) {
  for (const char* p = name; *p != '\0'; ++p) out->push_back(static_cast<unsigned char>(*p));
  out->push_back(0);
  out->push_back(static_cast<unsigned char>(address & 0xFF));
  out->push_back(static_cast<unsigned char>(address >> 8));
}

// The page term shifts each 256-byte page by 7; without it the pattern would repeat every 256
// bytes and hide data misplaced by whole pages.
unsigned char Pattern(unsigned seed, std::size_t i) {
  return static_cast<unsigned char>((i * 31 + std::size_t{seed} * 17 + (i >> 8) * 7) & 0xFF);
}

}  // namespace

Bytes MakeDriver(const DriverSpec& spec) {
  Bytes out;
  for (int i = 0; i < spec.prefix; ++i) out.push_back(static_cast<unsigned char>(0xFE - i));
  out.insert(out.end(), {'A', 'B', 0, 0});
  for (int i = 0; i < 12; ++i) out.push_back(static_cast<unsigned char>(0xE0 + i));
  // A letter left out of `order` leaves its name out, which gives ExpectedKss a driver it answers
  // with an empty result.
  for (char c : spec.order) {
    if (c == 'P') PutName(&out, "MBPLAY", spec.play);
    if (c == 'S') PutName(&out, "MBMLOAD", spec.songLoad);
    if (c == 'K') PutName(&out, "MBKLOAD", spec.kitLoad);
  }
  // The high bit keeps the filler clear of ASCII, so it can form neither a marker nor a name.
  // `size` cuts nothing: a smaller one just adds no filler.
  for (std::size_t i = out.size(); i < spec.size; ++i) out.push_back(Pattern(3, i) | 0x80);
  return out;
}

Bytes MakeSong(const SongSpec& spec) {
  Bytes out(spec.size);
  for (std::size_t i = 0; i < spec.size; ++i) out[i] = Pattern(spec.seed, i);
  if (spec.size > 0) out[0] = spec.first;
  // Fields overwrite the pattern, and the bounds check lets a short song end inside or before one.
  for (std::size_t i = 0; i < 40 && 207 + i < spec.size; ++i) {
    out[207 + i] = i < spec.title.size() ? static_cast<unsigned char>(spec.title[i]) : 0;
  }
  for (std::size_t i = 0; i < 8 && 320 + i < spec.size; ++i) {
    out[320 + i] =
        i < spec.kitNameField.size() ? static_cast<unsigned char>(spec.kitNameField[i]) : ' ';
  }
  return out;
}

Bytes MakeKit(std::size_t size, unsigned seed) {
  Bytes out(size);
  // With equal seeds, the offset of 100 makes kit and song bytes differ at every position.
  for (std::size_t i = 0; i < size; ++i) out[i] = Pattern(seed + 100, i);
  return out;
}

namespace {

// Where `pattern` (of `length` bytes) first lies in `bytes` from `from`
// on; bytes.size() when nowhere.
std::size_t Find(const Bytes& bytes, std::size_t from, const char* pattern, std::size_t length) {
  // The length is passed because the patterns contain zero bytes. `from` must not exceed the size.
  auto found =
      std::search(bytes.begin() + static_cast<long>(from), bytes.end(), pattern, pattern + length,
                  [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
  return static_cast<std::size_t>(found - bytes.begin());
}

}  // namespace

Bytes ExpectedKss(const Bytes& driver_file, const Bytes& song, const Bytes& kit, long device,
                  bool pal) {
  Bytes driver(driver_file.begin(), driver_file.begin() + static_cast<long>(std::min<std::size_t>(
                                                              driver_file.size(), 32768)));
  // The marker never counts at offset 0.
  std::size_t marker = driver.empty() ? 0 : Find(driver, 1, "AB\0\0", 4);
  if (driver.empty() || marker >= driver.size()) return Bytes();
  // Offsets now count from the marker: a 1024-byte driver with prefix 7 gives d = 1017, stored as
  // F9 03.
  Bytes image(driver.begin() + static_cast<long>(marker), driver.end());
  const std::size_t d = image.size();
  // The table: the length word, then a jump to each entry in the order
  // play, kit load (a return without a kit), song load.
  const struct {
    const char* name;
    std::size_t length;
    std::size_t slot;
  } kEntries[] = {{"MBPLAY", 7, 4}, {"MBKLOAD", 8, 8}, {"MBMLOAD", 8, 12}};
  Bytes table = {static_cast<unsigned char>(d & 0xFF), static_cast<unsigned char>(d >> 8), 0, 0};
  table.resize(16, 0);
  for (const auto& entry : kEntries) {
    std::size_t at = Find(image, 0, entry.name, entry.length) + entry.length;
    // A missing name puts `at` beyond d, so this one test covers both an absent name and a cut-off
    // address.
    if (at + 2 > d) return Bytes();
    table[entry.slot] = 0xC3;
    table[entry.slot + 1] = image[at];
    table[entry.slot + 2] = image[at + 1];
  }
  // RET replaces the jump's opcode only after the lookup, so the driver needs the kit load name
  // even without a kit.
  if (kit.empty()) table[8] = 0xC9;
  std::copy(table.begin(), table.end(), image.begin());

  Bytes expected = {'K', 'S', 'S', 'X', 0x00, 0x3E, 0, 0, 0x30, 0x3F, 0x9F, 0xFD, 0, 0, 0x10, 0};
  // Boot image, driver and the kit's first 56 bytes load together: 512 + 1017 + 56 = 1585, stored
  // as 31 06.
  std::size_t initial = 512 + d + (kit.empty() ? 0 : 56);
  expected[6] = static_cast<unsigned char>(initial & 0xFF);
  expected[7] = static_cast<unsigned char>(initial >> 8);
  // The song starts at bank 6; a kit puts two 16 KB banks before it, hence first bank 4 and count
  // 3.
  expected[12] = kit.empty() ? 6 : 4;
  expected[13] = kit.empty() ? 1 : 3;
  unsigned char flags = device == 1 ? 0x05 : device == 2 ? 0x0D : device == 3 ? 0x1D : 0x0C;
  expected[15] = static_cast<unsigned char>(flags | (pal ? 0x40 : 0));
  expected.resize(32, 0);
  Bytes boot(kBootImageBytes, kBootImageBytes + 512);
  // Devices 2 and 3 share a digit and differ only in the header flags.
  boot[3] = device == 1 ? '1' : (device == 2 || device == 3) ? '2' : '0';
  for (std::size_t i = 0; i < 48; ++i)
    boot[16 + i] = i < 40 && 207 + i < song.size() ? song[207 + i] : 0;
  expected.insert(expected.end(), boot.begin(), boot.end());
  expected.insert(expected.end(), image.begin(), image.end());
  // Exactly 56 + 2 * 16384 bytes are taken, so a kit that is present must hold at least that many.
  if (!kit.empty()) expected.insert(expected.end(), kit.begin(), kit.begin() + 32824);
  expected.insert(expected.end(), song.begin(), song.end());
  return expected;
}

bool WriteBytes(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing comes first in the test so that it happens even after a short write; a failed close
  // also counts as failure.
  return std::fclose(file) == 0 && ok;
}

Bytes ReadBytes(const std::string& path) {
  Bytes out;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened reads the same as an empty one.
  if (file == nullptr) return out;
  unsigned char chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    out.insert(out.end(), chunk, chunk + n);
  std::fclose(file);
  return out;
}
