// SPDX-License-Identifier: MIT
// Generated inputs for the tests: driver files, songs and kits, built from
// a few parameters so each test shows what it feeds the program.
#ifndef KSSPACK_TESTS_FIXTURES_H_
#define KSSPACK_TESTS_FIXTURES_H_

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// A driver file: `prefix` bytes before the marker "AB" 0 0, twelve bytes
// where the entry table will go, the three names each with its zero byte
// and address (in `order`, a permutation of "PSK" for play, song load, kit
// load), then filler up to `size` bytes.
struct DriverSpec {
  int prefix = 7;
  std::string order = "PSK";
  std::uint16_t play = 0x4100;
  std::uint16_t songLoad = 0x4200;
  std::uint16_t kitLoad = 0x4300;
  std::size_t size = 1024;
};
Bytes MakeDriver(const DriverSpec& spec);

// A song: `size` bytes of a pattern from `seed`, `first` at offset 0, the
// title at 207 (40 bytes, zero padded) and the kit name field at 320
// (eight bytes, blank padded; `kitNameField` is taken as it is when it
// has eight bytes or more).
struct SongSpec {
  std::size_t size = 1024;
  unsigned char first = 0x01;
  std::string title = "TEST SONG";
  std::string kitNameField = "ROCK";
  unsigned seed = 1;
};
Bytes MakeSong(const SongSpec& spec);

// A kit of `size` bytes of a pattern from `seed`.
Bytes MakeKit(std::size_t size, unsigned seed);

// The KSS file that the driver file, the song and the kit (none when
// empty) give with `device` and PAL timing when `pal`, built from the
// file layout alone, apart from the program: the header's fields, the
// boot image's device digit and title, the entry table with the length
// and the three jumps read from the driver's names. Empty when the driver
// has no marker or lacks a name.
Bytes ExpectedKss(const Bytes& driver_file, const Bytes& song, const Bytes& kit, long device,
                  bool pal);

bool WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);

#endif  // KSSPACK_TESTS_FIXTURES_H_
