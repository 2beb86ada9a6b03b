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
#include <map>
#include <string>

#include "convert/song_format.h"
#include "platform/file_identity.h"
#include "platform/input.h"
#include "portable/path_rules.h"

struct DriverImage;
struct KssTemplate;
enum class Timing;

constexpr int kKitMinimumSize = 32824;
constexpr int kKitCandidateCount = 3;
// The extension of kit names, as the kit candidates spell it.
constexpr char kKitExtension[] = ".MBK";

// Every name that a song's path gives, read by the path rules once:
// - `folder`: the song's folder, which is also the output's;
// - `kits`: the three names under which the kit is looked for, in order:
//   the folder with the kit name from the song (`song`, its first bytes),
//   the song path without extension, the folder with "DEFAULT"; each with
//   ".MBK". `firstKitAllowed` is false when the stored kit name has a
//   folder part of its own: the first candidate is then not opened at all;
// - `output`: the song path without its extension, with ".KSS";
//   `outputIsSong` when that is the song path in any ASCII letter case
//   (where the file system folds case it is the song itself).
struct SongNames {
  std::string folder;
  std::array<std::string, kKitCandidateCount> kits;
  bool firstKitAllowed = true;
  std::string output;
  bool outputIsSong = false;
};
SongNames NamesOfSong(const platform::PathRules& rules, const std::string& song_path,
                      const unsigned char* song);

// Appends the leading bytes of a blank-padded kit name field to `buf`: at
// most kSongKitNameLength bytes, ending before the first blank or zero byte.
void AppendKitName(std::string* buf, const unsigned char* name);

// Sets every per-song byte of the entry table, header and boot image, in
// this order: kit-load slot, layout fields, device flags and digit with the
// PAL bit, title.
void SetSongBytes(bool with_kit, std::int32_t device_code, Timing timing, const unsigned char* song,
                  DriverImage* driver, KssTemplate* kss);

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

// The outputs that a run wrote in one folder, as far as identities cannot
// tell them: where the file system shows one file under spellings that
// differ in letter case yet numbers each spelling apart (FAT through
// FUSE), `tune.KSS` is the `TUNE.KSS` written before under another
// number, also through another spelling of the folder (`./`, `Sub/` and
// `SUB/`). Whether the folder is such is asked once, at its first output;
// only then are its outputs kept, by their names in ASCII upper case.
enum class FolderCase { kNotAsked, kApart, kFolded };
struct SpelledOutput {
  std::string folder;  // as given, with its separator
  std::string name;    // in the folder, as written
  std::string songPath;
  platform::FileIdentity song;
};
struct OutputFolder {
  FolderCase letterCase = FolderCase::kNotAsked;
  std::multimap<std::string, SpelledOutput> outputs;
};

// What a run carries from song to song besides the driver and template:
// how paths are read, the letter-case index of the folders looked in
// (which keeps the kit names; the driver search adds its own), and which
// song each output written so far holds: by the output's identity, and by
// its spelling in each folder that folds case. Those folders go by their
// resolved paths in ASCII upper case (`folderKeys`, from each folder part
// as given), so that every spelling of one folder finds it.
struct ConvertRun {
  platform::PathRules rules;
  platform::FolderIndex folders{{}, {kKitExtension}, {}, 0};
  std::map<platform::FileIdentity, platform::FileIdentity> songOfOutput;
  std::map<std::string, std::string> folderKeys;
  std::map<std::string, OutputFolder> outputFolders;
  SongReportSink report;
};

// Converts one song. Its failures go to `run->report` in their order, each
// at the moment it is known: the missing first kit before the output is
// begun, so that it is out even when a signal ends the run during the
// write. At most: the kit, then the output or the song; or the song alone.
void ConvertSong(const std::string& song_path, std::int32_t device_code, Timing timing,
                 DriverImage* driver, KssTemplate* kss, ConvertRun* run);

#endif  // KSSPACK_CONVERT_CONVERT_SONG_H_
