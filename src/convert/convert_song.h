// The conversion of one song (MBM) with its sample kit (MBK) into one KSS
// file beside it, named like the song with the extension ".KSS".
//
// Song bytes looked at:
//   offset  length  use
//   0       1       0xFF marks a song refused with the format message
//   207     40      title, copied into the boot image
//   320     8       sample-kit name, blank padded
// A song has at least kSongMinimumSize bytes; it is written whole.
// A kit has at least kKitMinimumSize bytes; only those are written.
#ifndef KSSPACK_CONVERT_CONVERT_SONG_H_
#define KSSPACK_CONVERT_CONVERT_SONG_H_

#include <cstdint>
#include <string>

struct DriverImage;
struct KssTemplate;

constexpr int kSongMinimumSize = 512;
constexpr int kSongKitNameOffset = 320;
constexpr unsigned char kSongRefusedMark = 0xFF;
constexpr int kKitMinimumSize = 32824;
constexpr int kKitCandidateCount = 3;

// The three names under which the kit is looked for, in order: the song's
// folder with the kit name from the song, the song path without extension,
// the song's folder with "DEFAULT"; each with ".MBK". `first_allowed` is
// false when the stored kit name has a folder part of its own: the first
// candidate is then not opened at all.
struct KitCandidates {
  std::string names[kKitCandidateCount];
  bool first_allowed = true;
};
KitCandidates BuildKitCandidates(const std::string& song_path, const unsigned char* song);

// The song path without its extension, with ".KSS".
std::string OutputName(const std::string& song_path);

// Sets every per-song byte of the entry table, header and boot image, in
// this order: kit-load slot, layout fields, device flags and digit with the
// PAL bit, title. `timing_flag` 0 means PAL.
void SetSongBytes(DriverImage& driver, KssTemplate& kss, bool with_kit, std::int32_t device_code,
                  int timing_flag, const unsigned char* song);

// Converts one song and reports its failures on the standard error stream.
void ConvertSong(const std::string& song_path, std::int32_t device_code, int timing_flag,
                 DriverImage& driver, KssTemplate& kss);

#endif  // KSSPACK_CONVERT_CONVERT_SONG_H_
