#include "convert/convert_song.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/driver_image.h"
#include "front/file_names.h"
#include "kss/kss_template.h"
#include "platform/platform.h"

static_assert(kKitMinimumSize == kKitBytesWritten, "a kit must hold the bytes written");
static_assert(kSongKitNameOffset + 8 <= kSongMinimumSize, "kit name lies in every song");
static_assert(kSongTitleOffset + kSongTitleLength <= kSongMinimumSize, "title lies in every song");

namespace {

enum class Progress { kReading, kOutput, kWritten };

// The song, read whole. Returns false when it cannot be opened, measured,
// held or read in full; `bytes_read` tells how much did arrive.
bool ReadSong(const std::string& path, unsigned char** song, std::uint64_t* size,
              std::size_t* bytes_read) {
  std::FILE* file = platform::OpenForReading(path, false);
  if (file == nullptr) return false;
  std::uint64_t measured = 0;
  bool ok = platform::MeasureFile(file, &measured) && measured >= kSongMinimumSize &&
            measured <= SIZE_MAX;
  if (ok) {
    *song = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(measured)));
    ok = *song != nullptr;
  }
  if (ok) {
    *bytes_read = std::fread(*song, 1, static_cast<std::size_t>(measured), file);
    *size = measured;
    ok = *bytes_read == measured;
  }
  std::fclose(file);
  return ok;
}

// A kit candidate: accepted when it holds at least kKitMinimumSize bytes.
// Only those bytes are read, since no more are written.
unsigned char* ReadKit(const std::string& path) {
  std::FILE* file = platform::OpenForReading(path, true);
  if (file == nullptr) return nullptr;
  std::uint64_t measured = 0;
  unsigned char* kit = nullptr;
  if (platform::MeasureFile(file, &measured) && measured >= kKitMinimumSize) {
    kit = static_cast<unsigned char*>(std::malloc(kKitMinimumSize));
    if (kit != nullptr && std::fread(kit, 1, kKitMinimumSize, file) != kKitMinimumSize) {
      std::free(kit);
      kit = nullptr;
    }
  }
  std::fclose(file);
  return kit;
}

unsigned char* FindKit(const std::string& song_path, const unsigned char* song,
                       const SongReportSink& report) {
  KitCandidates candidates = BuildKitCandidates(song_path, song);
  for (std::size_t i = 0; i < candidates.names.size(); ++i) {
    unsigned char* kit = nullptr;
    if (i > 0 || candidates.first_allowed) kit = ReadKit(candidates.names[i]);
    if (kit != nullptr) return kit;
    // Only the kit that the song names is worth a warning: the other two
    // are fallbacks that a user need not have.
    if (i == 0) report({SongProblem::kLoadError, candidates.names[0]});
  }
  return nullptr;
}

bool WriteKss(const std::string& output, const DriverImage& driver, const KssTemplate& kss,
              const unsigned char* kit, const unsigned char* song, std::uint64_t song_size) {
  platform::PendingOutput pending;
  if (!platform::BeginOutput(output, &pending)) return false;
  platform::WriteOutput(&pending, kss.bytes, kKssTemplateSize);
  platform::WriteOutput(&pending, ImageBytes(driver), static_cast<std::size_t>(driver.imageLength));
  if (kit != nullptr) platform::WriteOutput(&pending, kit, kKitBytesWritten);
  platform::WriteOutput(&pending, song, static_cast<std::size_t>(song_size));
  return platform::CommitOutput(&pending);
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
  SetSongTitle(&kss, song);
}

void ConvertSong(const std::string& song_path, std::int32_t device_code, Timing timing,
                 DriverImage& driver, KssTemplate& kss, const SongReportSink& report) {
  Progress progress = Progress::kReading;
  unsigned char* song = nullptr;
  unsigned char* kit = nullptr;
  std::uint64_t song_size = 0;
  std::size_t song_bytes_read = 0;
  std::string output;

  if (ReadSong(song_path, &song, &song_size, &song_bytes_read) && song[0] != kSongRefusedMark) {
    kit = FindKit(song_path, song, report);
    SetSongBytes(driver, kss, kit != nullptr, device_code, timing, song);
    progress = Progress::kOutput;
    output = OutputName(song_path);
    // Writing the song's own name would replace the song by a file that
    // holds it.
    bool is_song = output == song_path || platform::IsSameFile(output, song_path);
    if (!is_song && WriteKss(output, driver, kss, kit, song, song_size)) {
      progress = Progress::kWritten;
    }
  }

  if (progress == Progress::kReading) {
    bool refused = song != nullptr && song_bytes_read > 0 && song[0] == kSongRefusedMark;
    report({refused ? SongProblem::kFormatError : SongProblem::kLoadError, song_path});
  } else if (progress == Progress::kOutput) {
    // A failed write says "load error" on purpose: the program has just
    // its two messages, which users and their scripts know, and the
    // output's name (not the song's) tells this case apart from a song
    // that could not be read. A "write error" would be a new message.
    report({SongProblem::kLoadError, output});
  }
  std::free(song);
  std::free(kit);
}
