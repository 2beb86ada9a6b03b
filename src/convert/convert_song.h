// SPDX-License-Identifier: MIT
// The conversion of one song (MBM) with its sample kit (MBK) into one KSS
// file beside it, named like the song with the extension ".KSS".
//
// The song bytes looked at are listed in song_format.h.
// A kit has at least kKitMinimumSize bytes; only those are written.
#ifndef KSSPACK_CONVERT_CONVERT_SONG_H_
#define KSSPACK_CONVERT_CONVERT_SONG_H_

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "convert/song_format.h"

struct DriverImage;
struct KssTemplate;
enum class Timing;

constexpr int kKitMinimumSize = 32824;
constexpr int kKitCandidateCount = 3;

// The three names under which the kit is looked for, in order: the song's
// folder with the kit name from the song, the song path without extension,
// the song's folder with "DEFAULT"; each with ".MBK". `first_allowed` is
// false when the stored kit name has a folder part of its own: the first
// candidate is then not opened at all.
struct KitCandidates {
  std::array<std::string, kKitCandidateCount> names;
  bool first_allowed = true;
};
KitCandidates BuildKitCandidates(const std::string& song_path, const unsigned char* song);

// The song path without its extension, with ".KSS".
std::string OutputName(const std::string& song_path);

// Sets every per-song byte of the entry table, header and boot image, in
// this order: kit-load slot, layout fields, device flags and digit with the
// PAL bit, title.
void SetSongBytes(DriverImage& driver, KssTemplate& kss, bool with_kit, std::int32_t device_code,
                  Timing timing, const unsigned char* song);

// What a conversion reports, each about one file: the front end words it
// ("load error(PATH)." or "format error(PATH).").
enum class SongProblem {
  kLoadError,    // the file could not be read, or the output not written
  kFormatError,  // the song is refused by its first byte
};
struct SongReport {
  SongProblem problem;
  std::string path;
};
using SongReportSink = std::function<void(const SongReport& report)>;

// Converts one song. Its failures go to `report` in their order, each at
// the moment it is known: the missing first kit before the output is
// begun, so that it is out even when a signal ends the run during the
// write. At most: the kit, then the output; or the song alone.
void ConvertSong(const std::string& song_path, std::int32_t device_code, Timing timing,
                 DriverImage& driver, KssTemplate& kss, const SongReportSink& report);

#endif  // KSSPACK_CONVERT_CONVERT_SONG_H_
