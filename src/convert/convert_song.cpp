// SPDX-License-Identifier: MIT
#include "convert/convert_song.h"

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "driver/driver_image.h"
#include "kss/kss_template.h"
#include "platform/output.h"
#include "platform/report.h"
#include "platform/spelling.h"

static_assert(kKitMinimumSize == kKitBytesWritten, "a kit must hold the bytes written");
static_assert(kSongTitleLength <= kBootTitleFieldSize, "title fits its field");

namespace {

// The song is copied into the output in pieces of this size, so that
// memory does not grow with the song; its fields lie in the first piece.
constexpr std::size_t kCopyPieceSize = 65536;
static_assert(kCopyPieceSize >= kSongMinimumSize, "the first piece holds the song's fields");

// A buffer from malloc, freed on every path. malloc rather than new: a
// buffer that cannot be had is a failure to report, never an exception.
struct FreeBytes {
  void operator()(unsigned char* bytes) const { std::free(bytes); }
};
using Buffer = std::unique_ptr<unsigned char[], FreeBytes>;

Buffer Allocate(std::size_t size) { return Buffer(static_cast<unsigned char*>(std::malloc(size))); }

// A kit candidate: accepted when it holds at least kKitMinimumSize bytes,
// all read while the file stayed as it was. Only those bytes are read,
// since no more are written. `*opened` gets the path it was opened as.
Buffer ReadKit(const std::string& path, platform::FolderIndex* folders, std::string* opened) {
  platform::InputFile file;
  if (!platform::OpenInput(path, platform::LetterCase::kAny, folders, &file) ||
      file.stamp.size < kKitMinimumSize) {
    return nullptr;
  }
  Buffer kit = Allocate(kKitMinimumSize);
  if (!kit || platform::ReadInput(&file, kit.get(), kKitMinimumSize) != kKitMinimumSize ||
      !platform::InputUnchanged(file)) {
    return nullptr;
  }
  *opened = std::move(file.path);
  return kit;
}

// The kit of the song, and in `*kit_path` the path it was opened as.
Buffer FindKit(const SongNames& names, ConvertRun* run, std::string* kit_path) {
  for (std::size_t i = 0; i < names.kits.size(); ++i) {
    Buffer kit;
    if (i > 0 || names.firstKitAllowed) kit = ReadKit(names.kits[i], &run->folders, kit_path);
    if (kit) return kit;
    // Only the kit that the song names is worth a warning: the other two
    // are fallbacks that a user need not have.
    if (i == 0) run->report({SongProblem::kLoadError, names.kits[0]});
  }
  return nullptr;
}

// Writes the rest of the song after its first piece, already written, in
// pieces. False when fewer bytes than measured arrive or the song changed
// while it was read: such a song is not packed.
bool CopyRestOfSong(platform::InputFile* song, std::size_t first_piece, unsigned char* piece,
                    platform::PendingOutput* out) {
  std::uint64_t left = song->stamp.size - first_piece;
  while (left > 0) {
    std::size_t want = left < kCopyPieceSize ? static_cast<std::size_t>(left) : kCopyPieceSize;
    std::size_t got = platform::ReadInput(song, piece, want);
    if (got != want) return false;
    platform::WriteOutput(out, piece, got);
    left -= got;
  }
  return platform::InputUnchanged(*song);
}

using SpelledIterator = std::multimap<std::string, SpelledOutput>::iterator;

// Whether the song being converted, `now`, is the one that `written`
// holds: the same identity, or another spelling of its path in the same
// folder that shows the same file. (A song lies in its output's folder.)
bool SameSong(const SpelledOutput& written, const SpelledOutput& now) {
  if (written.song == now.song) return true;
  return written.songPath != now.songPath &&
         platform::EqualButAsciiCase(written.songPath.substr(written.folder.size()),
                                     now.songPath.substr(now.folder.size())) &&
         platform::SpellingsShowOneFile(written.songPath, now.songPath);
}

// Finds the outputs written in `place`, the folder of `now`, that the
// output `now` is: those of its own name, and those of another spelling
// that shows the same file. True when one of them holds another song;
// else they go to `*same`, as the files that this output replaces.
bool HoldsAnotherSong(OutputFolder* place, const SpelledOutput& now,
                      std::vector<SpelledIterator>* same) {
  auto range = place->outputs.equal_range(platform::AsciiUpperCase(now.name));
  for (auto it = range.first; it != range.second; ++it) {
    const SpelledOutput& written = it->second;
    // The same path is the same file; any other spelling, of the name or
    // of its folder, is asked.
    const std::string written_path = written.folder + written.name;
    const std::string now_path = now.folder + now.name;
    if (written_path != now_path && !platform::SpellingsShowOneFile(written_path, now_path)) {
      continue;
    }
    if (!SameSong(written, now)) return true;
    same->push_back(it);
  }
  return false;
}

// The outputs of the folder `folder` (as given), under the key that every
// spelling of it shares.
OutputFolder* PlaceOfFolder(const std::string& folder, ConvertRun* run) {
  auto key = run->folderKeys.find(folder);
  if (key == run->folderKeys.end()) {
    key =
        run->folderKeys.emplace(folder, platform::AsciiUpperCase(platform::ResolvedFolder(folder)))
            .first;
  }
  return &run->outputFolders[key->second];
}

// Keeps the output just written, in place of those it replaced, where its
// folder folds letter case; the folder's first output asks whether it
// does: whether the name with each letter in the other case shows the
// same file. That name comes first: where case is told apart it is
// mostly missing, and one look answers.
void KeepSpelling(OutputFolder* place, SpelledOutput now,
                  const std::vector<SpelledIterator>& same) {
  if (place->letterCase == FolderCase::kNotAsked) {
    bool folded = platform::SpellingsShowOneFile(now.folder + platform::SwapAsciiCase(now.name),
                                                 now.folder + now.name);
    place->letterCase = folded ? FolderCase::kFolded : FolderCase::kApart;
  }
  if (place->letterCase != FolderCase::kFolded) return;
  for (SpelledIterator replaced : same) place->outputs.erase(replaced);
  std::string key = platform::AsciiUpperCase(now.name);
  place->outputs.emplace(std::move(key), std::move(now));
}

}  // namespace

void AppendKitName(std::string* buf, const unsigned char* name) {
  // A zero byte among the copied bytes ends the string there, exactly as
  // if the copy had stopped at it.
  for (int i = 0; i < kSongKitNameLength && name[i] != ' ' && name[i] != '\0'; ++i) {
    buf->push_back(static_cast<char>(name[i]));
  }
}

SongNames NamesOfSong(const platform::PathRules& rules, const std::string& song_path,
                      const unsigned char* song) {
  SongNames names;
  names.folder = platform::DirectoryPrefix(rules, song_path);
  const std::string stem = platform::StripExtension(rules, song_path);
  std::string kit_name;
  AppendKitName(&kit_name, song + kSongKitNameOffset);
  // The name comes from the song file: it may name a kit, not a folder.
  names.firstKitAllowed = platform::DirectoryPrefix(rules, kit_name).empty();
  names.kits[0] = names.folder + kit_name + kKitExtension;
  names.kits[1] = stem + kKitExtension;
  names.kits[2] = names.folder + "DEFAULT" + kKitExtension;
  names.output = stem + ".KSS";
  names.outputIsSong = platform::EqualButAsciiCase(names.output, song_path);
  return names;
}

void SetSongBytes(bool with_kit, std::int32_t device_code, Timing timing, const unsigned char* song,
                  DriverImage* driver, KssTemplate* kss) {
  // The driver image and the template are read once per run and shared by
  // every song, so nothing of the previous song may survive: each per-song
  // byte is set anew here, never only when it differs from the default.
  ImageBytes(*driver)[kEntryKitLoadSlot] = with_kit ? kZ80Jump : kZ80Return;
  SetSongLayout(kss, driver->imageLength, with_kit);
  SetDevice(kss, device_code, timing);
  SetSongTitle(kss, song + kSongTitleOffset, kSongTitleLength);
}

void ConvertSong(const std::string& song_path, std::int32_t device_code, Timing timing,
                 DriverImage* driver, KssTemplate* kss, ConvertRun* run) {
  const SongReport song_failed = {SongProblem::kLoadError, song_path};
  platform::InputFile song;
  if (!platform::OpenInput(song_path, platform::LetterCase::kExact, nullptr, &song) ||
      song.stamp.size < kSongMinimumSize) {
    run->report(song_failed);
    return;
  }
  Buffer piece = Allocate(kCopyPieceSize);
  if (!piece) {
    run->report(song_failed);
    return;
  }
  const std::size_t first_piece =
      song.stamp.size < kCopyPieceSize ? static_cast<std::size_t>(song.stamp.size) : kCopyPieceSize;
  std::size_t got = platform::ReadInput(&song, piece.get(), first_piece);
  if (got > kSongMarkOffset && piece[kSongMarkOffset] == kSongRefusedMark) {
    run->report({SongProblem::kFormatError, song_path});
    return;
  }
  if (got != first_piece) {
    run->report(song_failed);
    return;
  }

  const SongNames names = NamesOfSong(run->rules, song_path, piece.get());
  std::string kit_path;
  Buffer kit = FindKit(names, run, &kit_path);
  SetSongBytes(kit != nullptr, device_code, timing, piece.get(), driver, kss);

  // A failed write says "load error" on purpose: the program has just its
  // two messages, which users and their scripts know, and the output's
  // name (not the song's) tells this case apart from a song that could not
  // be read.
  const std::string& output = names.output;
  const SongReport output_failed = {SongProblem::kLoadError, output};
  // Whatever is not committed is removed when `pending` goes. A song whose
  // extension is KSS in any letter case is refused as its own output:
  // where the file system folds case it is, under another number.
  platform::PendingOutput pending;
  if (names.outputIsSong || !platform::BeginOutput(output, &pending)) {
    run->report(output_failed);
    return;
  }
  // Writing the song's own file would replace the song by a file that
  // holds it; an output that this run wrote for another song stays that
  // song's, under any spelling that shows it. The same song converted
  // again replaces its output. Asked when the older file is known: here,
  // or when the commit finds it.
  const std::string& folder = names.folder;
  OutputFolder* place = PlaceOfFolder(folder, run);
  SpelledOutput now = {folder, output.substr(folder.size()), song_path, song.identity};
  std::vector<SpelledIterator> same;
  auto may_replace = [&song, place, &now, &same, run](const platform::FileIdentity& older) {
    auto written = run->songOfOutput.find(older);
    if (older == song.identity ||
        (written != run->songOfOutput.end() && written->second != song.identity)) {
      return false;
    }
    same.clear();
    return !older.known || !HoldsAnotherSong(place, now, &same);
  };
  if (!may_replace(pending.existing)) {
    run->report(output_failed);
    return;
  }
  pending.mayReplace = may_replace;
  // The blocks in file order: template, driver image, kit, song.
  const platform::OutputPiece blocks[] = {
      {kss->bytes, kKssTemplateSize},
      {ImageBytes(*driver), static_cast<std::size_t>(driver->imageLength)},
      {kit.get(), kit ? static_cast<std::size_t>(kKitBytesWritten) : 0},
      {piece.get(), first_piece},
  };
  platform::WriteOutputPieces(&pending, blocks, sizeof blocks / sizeof blocks[0]);
  if (!CopyRestOfSong(&song, first_piece, piece.get(), &pending)) {
    run->report(song_failed);
    return;
  }
  if (!platform::CommitOutput(&pending)) {
    run->report(output_failed);
    return;
  }
  // The older file is gone from that name; its identity may be reused.
  run->songOfOutput.erase(pending.existing);
  run->songOfOutput[pending.identity] = song.identity;
  KeepSpelling(place, std::move(now), same);
  platform::ReportOutput(output, piece.get() + kSongTitleOffset, kSongTitleLength, kit_path);
}
