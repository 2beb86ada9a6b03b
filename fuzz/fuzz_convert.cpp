// SPDX-License-Identifier: MIT
// The conversion of one song, through real files in a private temp folder,
// on arbitrary song bytes, kit files and driver bytes. Every run is checked
// against a model written apart from the program: the exact messages, the
// exact KSS file or its absence, the older file of the output's name, and
// no file left behind in the folder.
//
// Input:
//   byte 0   bits 0-2 song name (of kSongNames), bit 3 the timing (clear
//            PAL, set NTSC), bits 4-5 what stands at the output name
//            first (none, an older file, a folder)
//   byte 1   the device code, as a signed byte
//   byte 2-4 the kit candidates 1-3: bits 0-2 their form (kKitForms),
//            bits 3-7 the seed of their bytes
//   byte 5   the driver: bit 7 set takes a two-byte length and that many
//            bytes as the driver file; else a generated driver, bits 0-3
//            its prefix, bits 4-5 its size, bit 6 its name order
//   rest     the song file
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "convert/convert_song.h"
#include "driver/driver_image.h"
#include "fixtures.h"
#include "front/messages.h"
#include "fuzz_support.h"
#include "kss/boot_image.h"
#include "kss/kss_template.h"
#include "reference_driver.h"

namespace {

struct SongName {
  const char* path;
  const char* folder;
  const char* stripped;
};
const SongName kSongNames[] = {
    {"TUNE.MBM", "", "TUNE"},
    {"TUNE", "", "TUNE"},
    {"my.dir/TUNE", "my.dir/", "my.dir/TUNE"},
    {"TUNE.KSS", "", "TUNE"},
    {"sub/A.B.MBM", "sub/", "sub/A.B"},
};
constexpr int kSongNameCount = sizeof kSongNames / sizeof kSongNames[0];

// Kit candidate forms: absent, a file of the given size, or a folder.
constexpr long kAbsent = -1;
constexpr long kFolder = -2;
const long kKitForms[] = {kAbsent, 32823, 32824, 32825, 0, kFolder, 40000, kAbsent};

constexpr std::size_t kOldSize = 3;
const unsigned char kOldBytes[kOldSize] = {'O', 'L', 'D'};

std::string g_work;  // the private folder, with a slash at its end

// How the runs ended, printed at exit when KSSPACK_FUZZ_STATS is set: a
// quick look at whether the fuzzer reaches every outcome.
enum Outcome { kShort, kRefused, kWithKit, kWithoutKit, kNoOutput, kOutcomeCount };
long g_outcomes[kOutcomeCount];

void PrintOutcomes() {
  std::fprintf(stderr, "short %ld, refused %ld, with kit %ld, without kit %ld, no output %ld\n",
               g_outcomes[kShort], g_outcomes[kRefused], g_outcomes[kWithKit],
               g_outcomes[kWithoutKit], g_outcomes[kNoOutput]);
}

void MakeWorkFolder() {
  if (!g_work.empty()) return;
  const char* bases[] = {"/dev/shm", std::getenv("TMPDIR"), "/tmp"};
  for (const char* base : bases) {
    if (base == nullptr) continue;
    std::string pattern = std::string(base) + "/ksspack-fuzz.XXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr) {
      g_work = pattern + "/";
      break;
    }
  }
  FUZZ_CHECK(!g_work.empty());
  FUZZ_CHECK(mkdir((g_work + "my.dir").c_str(), 0777) == 0);
  FUZZ_CHECK(mkdir((g_work + "sub").c_str(), 0777) == 0);
  std::atexit([] {
    rmdir((g_work + "my.dir").c_str());
    rmdir((g_work + "sub").c_str());
    rmdir(g_work.c_str());
  });
}

// Every entry of the work folder and its two subfolders, as relative names.
std::vector<std::string> ListWork() {
  std::vector<std::string> names;
  for (const char* sub : {"", "my.dir/", "sub/"}) {
    DIR* dir = opendir((g_work + sub).c_str());
    FUZZ_CHECK(dir != nullptr);
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (*sub == '\0' && (name == "my.dir" || name == "sub")) continue;
      names.push_back(sub + name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void ClearWork() {
  for (const std::string& name : ListWork()) {
    std::string path = g_work + name;
    if (unlink(path.c_str()) != 0) FUZZ_CHECK(rmdir(path.c_str()) == 0);
  }
}

// Generated kits and drivers, kept: making them anew for every run would
// cost more than the conversion.
const FuzzInput& Kit(long size, unsigned seed) {
  static std::map<std::pair<long, unsigned>, FuzzInput> made;
  FuzzInput& kit = made[{size, seed}];
  if (kit.empty() && size > 0) kit = MakeKit(static_cast<std::size_t>(size), seed);
  return kit;
}

const FuzzInput& Driver(unsigned char choice) {
  static std::map<unsigned char, FuzzInput> made;
  FuzzInput& driver = made[choice];
  if (driver.empty()) {
    DriverSpec spec;
    spec.prefix = 1 + (choice & 15);
    const std::size_t sizes[] = {256, 700, 32768, 40000};
    spec.size = sizes[(choice >> 4) & 3];
    if (choice & 0x40) spec.order = "KSP";
    driver = MakeDriver(spec);
  }
  return driver;
}

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

struct KitFile {
  long size;  // or kFolder
  unsigned seed;
};

// Which of the files made for this run a candidate name opens: the exact
// name first; without it, a file of the same folder whose name differs
// only in ASCII letter case, folders skipped, in byte order.
const KitFile* Opens(const std::map<std::string, KitFile>& files, const std::string& name) {
  auto exact = files.find(name);
  if (exact != files.end()) return exact->second.size == kFolder ? nullptr : &exact->second;
  std::size_t slash = name.rfind('/');
  std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  for (const auto& file : files) {  // a std::map walks in byte order
    if (file.first.compare(0, folder.size(), folder) != 0) continue;
    if (file.first.find('/', folder.size()) != std::string::npos) continue;
    if (!SameIgnoringAsciiCase(file.first.substr(folder.size()), name.substr(folder.size()))) {
      continue;
    }
    if (file.second.size != kFolder) return &file.second;
  }
  return nullptr;
}

FuzzInput Header(std::size_t image_length, bool with_kit, std::int32_t device, bool pal) {
  FuzzInput header = {'K', 'S', 'S', 'X', 0x00, 0x3E, 0, 0, 0x30, 0x3F, 0x9F, 0xFD, 0, 0, 0x10, 0};
  std::size_t initial = 512 + image_length + (with_kit ? 56 : 0);
  header[6] = static_cast<unsigned char>(initial & 0xFF);
  header[7] = static_cast<unsigned char>(initial >> 8);
  header[12] = with_kit ? 4 : 6;
  header[13] = with_kit ? 3 : 1;
  unsigned char flags = device == 1 ? 0x05 : device == 2 ? 0x0D : device == 3 ? 0x1D : 0x0C;
  header[15] = static_cast<unsigned char>(flags | (pal ? 0x40 : 0));
  header.resize(32, 0);
  return header;
}

// The file's bytes; `exists` tells whether there was a file to read.
FuzzInput ReadFile(const std::string& path, bool* exists) {
  struct stat info;
  *exists = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  return ReadBytes(path);
}

void WriteFile(const std::string& path, const unsigned char* data, std::size_t size) {
  FUZZ_CHECK(WriteBytes(path, FuzzInput(data, data + size)));
}

FuzzInput Input(unsigned char flags, signed char device, const unsigned char kits[3],
                unsigned char driver, const FuzzInput& song) {
  const unsigned char head[] = {
      flags, static_cast<unsigned char>(device), kits[0], kits[1], kits[2], driver};
  FuzzInput input(sizeof head + song.size());
  std::memcpy(input.data(), head, sizeof head);
  if (!song.empty()) std::memcpy(input.data() + sizeof head, song.data(), song.size());
  return input;
}

}  // namespace

void FuzzSeeds(std::vector<FuzzInput>* seeds) {
  SongSpec spec;
  spec.size = 600;
  FuzzInput rock = MakeSong(spec);
  spec.kitNameField = "tune";
  FuzzInput tune = MakeSong(spec);
  spec.kitNameField = " x";
  spec.first = 0xFF;
  FuzzInput refused = MakeSong(spec);
  spec.first = 0;
  spec.size = 512;
  spec.kitNameField = "../ROCK";
  FuzzInput outside = MakeSong(spec);
  const unsigned char all[3] = {2, 6 | 8, 3 | 16};
  const unsigned char none[3] = {0, 0, 0};
  const unsigned char second[3] = {1, 2, 5};
  const unsigned char third[3] = {5, 4, 6};
  seeds->push_back(Input(0x00, 1, all, 0x07, rock));
  seeds->push_back(Input(0x19, 3, none, 0x35, rock));
  seeds->push_back(Input(0x22, -1, second, 0x60, tune));
  seeds->push_back(Input(0x1B, 2, third, 0x11, outside));
  seeds->push_back(Input(0x04, 7, all, 0x21, refused));
  seeds->push_back(Input(0x01, 0, second, 0x02, FuzzInput(rock.begin(), rock.begin() + 511)));
  FuzzInput raw = Input(0x00, 0, none, 0x80, rock);
  FuzzInput driver = MakeDriver(DriverSpec());
  raw.insert(raw.begin() + 6, {static_cast<unsigned char>(driver.size() & 0xFF),
                               static_cast<unsigned char>(driver.size() >> 8)});
  raw.insert(raw.begin() + 8, driver.begin(), driver.end());
  seeds->push_back(raw);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static DriverImage driver;
  static KssTemplate kss;
  static bool started = false;
  if (!started) {
    InitKssTemplate(&kss);
    MakeWorkFolder();
    if (std::getenv("KSSPACK_FUZZ_STATS") != nullptr) std::atexit(PrintOutcomes);
    started = true;
  }
  FuzzReader reader{data, size};
  unsigned char flags = TakeByte(&reader);
  const SongName& name = kSongNames[(flags & 7) % kSongNameCount];
  Timing timing = (flags & 8) != 0 ? Timing::kNtsc : Timing::kPal;
  int before = (flags >> 4) & 3;
  std::int32_t device = TakeByte(&reader);
  if (device > 127) device -= 256;  // the byte read as signed
  unsigned char kit_bytes[3];
  for (unsigned char& kit : kit_bytes) kit = TakeByte(&reader);
  unsigned char driver_choice = TakeByte(&reader);
  FuzzInput driver_file;
  if (driver_choice & 0x80) {
    std::size_t length = TakeByte(&reader);
    length |= static_cast<std::size_t>(TakeByte(&reader)) << 8;
    driver_file = TakeBytes(&reader, length);
  } else {
    driver_file = Driver(driver_choice);
  }
  FuzzInput song = TakeRest(&reader);
  if (!LoadDriverBytes(driver_file.data(), driver_file.size(), &driver)) return 0;
  ReferenceDriver ref = ReadReferenceDriver(driver_file.data(), driver_file.size());
  FUZZ_CHECK(ref.loaded);

  // The files of this run.
  std::string song_path = g_work + name.path;
  std::string output_name = std::string(name.stripped) + ".KSS";
  std::string output_path = g_work + output_name;
  bool output_is_song = output_name == name.path;
  WriteFile(song_path, song.data(), song.size());
  if (!output_is_song && before == 1) WriteFile(output_path, kOldBytes, kOldSize);
  if (!output_is_song && before == 2) FUZZ_CHECK(mkdir(output_path.c_str(), 0777) == 0);

  std::string kit_name;
  if (song.size() >= kSongMinimumSize) {
    for (int i = 0; i < 8; ++i) {
      unsigned char byte = song[kSongKitNameOffset + i];
      if (byte == ' ' || byte == 0) break;
      kit_name.push_back(static_cast<char>(byte));
    }
  }
  bool first_allowed = kit_name.find_first_of("/\\:") == std::string::npos;
  const std::string candidates[3] = {std::string(name.folder) + kit_name + ".MBK",
                                     std::string(name.stripped) + ".MBK",
                                     std::string(name.folder) + "DEFAULT.MBK"};
  std::map<std::string, KitFile> files;
  for (int i = 0; i < 3; ++i) {
    if (i == 0 && !first_allowed) continue;
    long form = kKitForms[kit_bytes[i] & 7];
    if (form == kAbsent) continue;
    files[candidates[i]] = {form, static_cast<unsigned>(kit_bytes[i] >> 3)};
  }
  for (const auto& file : files) {
    std::string path = g_work + file.first;
    if (file.second.size == kFolder) {
      FUZZ_CHECK(mkdir(path.c_str(), 0777) == 0);
    } else {
      const FuzzInput& kit = Kit(file.second.size, file.second.seed);
      WriteFile(path, kit.data(), kit.size());
    }
  }

  // The run, its reports in the words that the program writes.
  std::string said;
  ConvertRun run;
  run.rules = platform::PosixPathRules();
  run.report = [&said](const SongReport& report) { said += ReportText(report); };
  ConvertSong(song_path, SongOptions{device, timing}, &driver, &kss, &run);

  // What it should have done.
  std::string want;
  const KitFile* kit = nullptr;
  bool written = false;
  if (song.size() < kSongMinimumSize) {
    want = "load error(" + ShownName(song_path) + ").\n";
  } else if (song[0] == 0xFF) {
    want = "format error(" + ShownName(song_path) + ").\n";
  } else {
    for (int i = 0; i < 3 && kit == nullptr; ++i) {
      const KitFile* opened = i == 0 && !first_allowed ? nullptr : Opens(files, candidates[i]);
      if (opened != nullptr && opened->size >= kKitMinimumSize) kit = opened;
      if (kit == nullptr && i == 0) {
        want += "load error(" + ShownName(g_work + candidates[0]) + ").\n";
      }
    }
    written = !output_is_song && before != 2;
    if (!written) want += "load error(" + ShownName(output_path) + ").\n";
  }
  FUZZ_CHECK(said == want);
  Outcome outcome = song.size() < kSongMinimumSize ? kShort
                    : song[0] == 0xFF              ? kRefused
                    : !written                     ? kNoOutput
                    : kit != nullptr               ? kWithKit
                                                   : kWithoutKit;
  ++g_outcomes[outcome];

  bool exists = false;
  FuzzInput song_after = ReadFile(song_path, &exists);
  FUZZ_CHECK(exists && song_after == song);
  if (written) {
    FuzzInput expected = Header(ref.length, kit != nullptr, device, timing == Timing::kPal);
    FuzzInput boot(kBootImageBytes, kBootImageBytes + kBootImageSize);
    boot[kBootDeviceDigit] = device == 1 ? '1' : (device == 2 || device == 3) ? '2' : '0';
    for (int i = 0; i < kBootTitleFieldSize; ++i) {
      boot[kBootTitle + i] = i < 40 ? song[kSongTitleOffset + i] : 0;
    }
    expected.insert(expected.end(), boot.begin(), boot.end());
    expected.insert(expected.end(), ref.image.begin(), ref.image.end());
    if (kit != nullptr) {
      const FuzzInput& kit_bytes_made = Kit(kit->size, kit->seed);
      expected.insert(expected.end(), kit_bytes_made.begin(),
                      kit_bytes_made.begin() + kKitMinimumSize);
    }
    expected[544 + kEntryKitLoadSlot] = kit != nullptr ? 0xC3 : 0xC9;
    expected.insert(expected.end(), song.begin(), song.end());
    FuzzInput output = ReadFile(output_path, &exists);
    FUZZ_CHECK(exists && output == expected);
  } else if (!output_is_song && before == 1) {
    FuzzInput old = ReadFile(output_path, &exists);
    FUZZ_CHECK(exists && old == FuzzInput(kOldBytes, kOldBytes + kOldSize));
  } else if (!output_is_song && before == 2) {
    struct stat info;
    FUZZ_CHECK(stat(output_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
  } else if (!output_is_song) {
    ReadFile(output_path, &exists);
    FUZZ_CHECK(!exists);
  }

  // Nothing else appeared: no temp file, nothing beside the inputs.
  std::vector<std::string> left = ListWork();
  std::vector<std::string> allowed = {name.path};
  for (const auto& file : files) allowed.push_back(file.first);
  if (!output_is_song && (written || before == 1 || before == 2)) allowed.push_back(output_name);
  std::sort(allowed.begin(), allowed.end());
  allowed.erase(std::unique(allowed.begin(), allowed.end()), allowed.end());
  FUZZ_CHECK(left == allowed);
  ClearWork();
  return 0;
}
