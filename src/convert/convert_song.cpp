// SPDX-License-Identifier: MIT
#include "convert/convert_song.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "convert/file_names.h"
#include "driver/driver_image.h"
#include "kss/kss_template.h"
#include "platform/platform.h"

static_assert(kKitMinimumSize == kKitBytesWritten, "a kit must hold the bytes written");
static_assert(kSongTitleLength <= kBootTitleFieldSize, "title fits its field");

namespace {

enum class Progress { kReading, kOutput, kWritten };

// A buffer from malloc, freed on every path. malloc rather than new: a
// song too large to hold is a null buffer, reported as a load error,
// never an exception.
struct FreeBytes {
  void operator()(unsigned char* bytes) const { std::free(bytes); }
};
using Buffer = std::unique_ptr<unsigned char[], FreeBytes>;

Buffer Allocate(std::size_t size) { return Buffer(static_cast<unsigned char*>(std::malloc(size))); }

struct Song {
  Buffer bytes;
  std::uint64_t size = 0;
  std::size_t bytes_read = 0;  // how much did arrive, also after a short read
};

// The song, read whole. Returns false when it cannot be opened, measured,
// held or read in full.
bool ReadSong(const std::string& path, Song* song) {
  platform::OwnedFile file(platform::OpenForReading(path, false));
  if (!file) return false;
  std::uint64_t measured = 0;
  if (!platform::MeasureFile(file.get(), &measured) || measured < kSongMinimumSize ||
      measured > SIZE_MAX) {
    return false;
  }
  song->bytes = Allocate(static_cast<std::size_t>(measured));
  if (!song->bytes) return false;
  song->bytes_read = std::fread(song->bytes.get(), 1, static_cast<std::size_t>(measured), file.get());
  song->size = measured;
  return song->bytes_read == measured;
}

// A kit candidate: accepted when it holds at least kKitMinimumSize bytes.
// Only those bytes are read, since no more are written.
Buffer ReadKit(const std::string& path) {
  platform::OwnedFile file(platform::OpenForReading(path, true));
  if (!file) return nullptr;
  std::uint64_t measured = 0;
  if (!platform::MeasureFile(file.get(), &measured) || measured < kKitMinimumSize) return nullptr;
  Buffer kit = Allocate(kKitMinimumSize);
  if (kit && std::fread(kit.get(), 1, kKitMinimumSize, file.get()) != kKitMinimumSize) {
    return nullptr;
  }
  return kit;
}

Buffer FindKit(const std::string& song_path, const unsigned char* song,
               const SongReportSink& report) {
  KitCandidates candidates = BuildKitCandidates(song_path, song);
  for (std::size_t i = 0; i < candidates.names.size(); ++i) {
    Buffer kit;
    if (i > 0 || candidates.first_allowed) kit = ReadKit(candidates.names[i]);
    if (kit) return kit;
    // Only the kit that the song names is worth a warning: the other two
    // are fallbacks that a user need not have.
    if (i == 0) report({SongProblem::kLoadError, candidates.names[0]});
  }
  return nullptr;
}

bool WriteKss(const std::string& output, const DriverImage& driver, const KssTemplate& kss,
              const unsigned char* kit, const Song& song) {
  // Whatever is not committed is removed when `pending` goes.
  platform::PendingOutput pending;
  if (!platform::BeginOutput(output, &pending)) return false;
  platform::WriteOutput(&pending, kss.bytes, kKssTemplateSize);
  platform::WriteOutput(&pending, ImageBytes(driver), static_cast<std::size_t>(driver.imageLength));
  if (kit != nullptr) platform::WriteOutput(&pending, kit, kKitBytesWritten);
  platform::WriteOutput(&pending, song.bytes.get(), static_cast<std::size_t>(song.size));
  return platform::CommitOutput(&pending);
}

bool IsRefused(const Song& song) {
  return song.bytes && song.bytes_read > static_cast<std::size_t>(kSongMarkOffset) &&
         song.bytes[kSongMarkOffset] == kSongRefusedMark;
}

}  // namespace

KitCandidates BuildKitCandidates(const std::string& song_path, const unsigned char* song) {
  KitCandidates candidates;
  std::string folder = DirectoryPrefix(song_path);
  std::string kit_name;
  AppendKitName(&kit_name, song + kSongKitNameOffset);
  // The name comes from the song file: it may name a kit, not a folder.
  candidates.first_allowed = DirectoryPrefix(kit_name).empty();
  candidates.names[0] = folder + kit_name + ".MBK";
  candidates.names[1] = StripExtension(song_path) + ".MBK";
  candidates.names[2] = folder + "DEFAULT" + ".MBK";
  return candidates;
}

std::string OutputName(const std::string& song_path) { return StripExtension(song_path) + ".KSS"; }

void SetSongBytes(DriverImage& driver, KssTemplate& kss, bool with_kit, std::int32_t device_code,
                  Timing timing, const unsigned char* song) {
  // The driver image and the template are read once per run and shared by
  // every song, so nothing of the previous song may survive: each per-song
  // byte is set anew here, never only when it differs from the default.
  ImageBytes(driver)[kEntryKitLoadSlot] = with_kit ? kZ80Jump : kZ80Return;
  SetSongLayout(&kss, driver.imageLength, with_kit);
  SetDevice(&kss, device_code, timing);
  SetSongTitle(&kss, song + kSongTitleOffset, kSongTitleLength);
}

void ConvertSong(const std::string& song_path, std::int32_t device_code, Timing timing,
                 DriverImage& driver, KssTemplate& kss, const SongReportSink& report) {
  Progress progress = Progress::kReading;
  Song song;
  std::string output;

  if (ReadSong(song_path, &song) && !IsRefused(song)) {
    Buffer kit = FindKit(song_path, song.bytes.get(), report);
    SetSongBytes(driver, kss, kit != nullptr, device_code, timing, song.bytes.get());
    progress = Progress::kOutput;
    output = OutputName(song_path);
    // Writing the song's own name would replace the song by a file that
    // holds it.
    bool is_song = output == song_path || platform::IsSameFile(output, song_path);
    if (!is_song && WriteKss(output, driver, kss, kit.get(), song)) progress = Progress::kWritten;
  }

  if (progress == Progress::kReading) {
    report({IsRefused(song) ? SongProblem::kFormatError : SongProblem::kLoadError, song_path});
  } else if (progress == Progress::kOutput) {
    // A failed write says "load error" on purpose: the program has just
    // its two messages, which users and their scripts know, and the
    // output's name (not the song's) tells this case apart from a song
    // that could not be read. A "write error" would be a new message.
    report({SongProblem::kLoadError, output});
  }
}
