// SPDX-License-Identifier: MIT
// Converted files played in libgme, a real KSS player: the tones heard
// must be the notes the song holds, with the kit's tones only when the kit
// was found, at the speed of the timing chosen. The driver is the test
// replayer of examples/replayer.asm (its song and kit data are described
// there); the demo built from examples/ is checked the same way.
//
// The same files, and the demo, on the emulated player of z80_player.h,
// once for each player family's way of calling a KSS file (libgme's,
// NEZplug's, and a player whose stack lies well below the system area):
// init has to return there, call the driver's entries in order and leave
// H.TIMI running the replayer on every play call; and where segments 0
// and 3 are apart, as on an MSX, the replayer has to find its data where
// the boot image put it, which libgme (one RAM for both) cannot show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "conversion_support.h"
#include "convert/convert_song.h"
#include "driver/driver_image.h"
#include "front/messages.h"
#include "front/options.h"
#include "gme_render.h"
#include "kss/boot_image.h"
#include "kss/kss_template.h"
#include "platform/process.h"
#include "test_files.h"
#include "z80_player.h"

namespace {

constexpr int kRate = 44100;
constexpr double kPsgClock = 3579545.0;
constexpr double kFirstPlayLatest = 0.5;  // init copies the song: about 0.25 s

// The test replayer's data: note events at song offset 512, one tone
// period at the end of each kit piece.
constexpr int kNoteDataOffset = 512;
constexpr int kEventEnd = 0;
constexpr int kEventTone = 1;
constexpr int kEventRest = 2;
constexpr int kEventKit = 3;
constexpr int kEventSize = 4;
constexpr int kKitPieceEnds[3] = {56, 56 + 16384, 56 + 2 * 16384};

struct Event {
  int kind;
  int ticks;
  int value;
};

double ToneHz(int period) { return kPsgClock / (32.0 * period); }

Bytes NoteSong(const std::string& kit_name, const std::vector<Event>& events) {
  SongSpec spec;
  spec.size = kNoteDataOffset + 4 + kEventSize * (events.size() + 1);
  spec.title = "PLAYBACK";
  spec.kitNameField = kit_name;
  Bytes song = MakeSong(spec);
  std::size_t at = kNoteDataOffset;
  for (char c : std::string("NOTE")) song[at++] = static_cast<unsigned char>(c);
  std::vector<Event> all = events;
  all.push_back({kEventEnd, 0, 0});
  for (const Event& e : all) {
    song[at++] = static_cast<unsigned char>(e.kind);
    song[at++] = static_cast<unsigned char>(e.ticks);
    song[at++] = static_cast<unsigned char>(e.value & 0xFF);
    song[at++] = static_cast<unsigned char>(e.value >> 8);
  }
  return song;
}

Bytes ToneKit(const int (&periods)[3]) {
  Bytes kit = MakeKit(kKitMinimumSize, 5);
  for (int i = 0; i < 3; ++i) {
    kit[kKitPieceEnds[i] - 2] = static_cast<unsigned char>(periods[i] & 0xFF);
    kit[kKitPieceEnds[i] - 1] = static_cast<unsigned char>(periods[i] >> 8);
  }
  return kit;
}

// A tone heard: its frequency and when it began (and, heard, ended), in
// seconds.
struct Tone {
  double hz;
  double onset;
  double end = 0.0;
};

std::string Describe(const std::vector<Tone>& tones) {
  std::ostringstream out;
  for (const Tone& t : tones) out << "  " << t.hz << " Hz at " << t.onset << " s\n";
  return out.str();
}

// What the replayer should sound for one pass through the song and the
// first event of the next, onsets counted from the first event: the model
// of replayer.asm's tick. `kit` is null when the file carries no kit.
std::vector<Tone> ExpectedTones(const Bytes& song, const Bytes* kit, int ticks_per_second) {
  std::vector<Tone> tones;
  int period_heard = 0;  // 0: silent
  long tick = 0;
  bool second_pass = false;
  for (std::size_t at = kNoteDataOffset + 4; at + kEventSize <= song.size(); at += kEventSize) {
    int kind = song[at];
    int ticks = song[at + 1];
    int value = song[at + 2] | song[at + 3] << 8;
    if (kind == kEventEnd) {
      if (second_pass) break;
      second_pass = true;
      at = kNoteDataOffset + 4 - kEventSize;
      continue;
    }
    int period = 0;
    if (kind == kEventTone) period = value;
    if (kind == kEventKit && kit != nullptr && value < 3) {
      period = (*kit)[kKitPieceEnds[value] - 2] | (*kit)[kKitPieceEnds[value] - 1] << 8;
    }
    if (period != 0 && period != period_heard) {
      tones.push_back({ToneHz(period), static_cast<double>(tick) / ticks_per_second});
    }
    period_heard = period;
    if (second_pass) break;
    tick += ticks;
  }
  return tones;
}

// The tones in `samples`, found from the rising edges of the PSG's square
// wave: a run of edges at a steady spacing is one tone; a gap or another
// spacing ends it. Runs shorter than a few cycles are the seams between
// tones and are dropped; a run of the same frequency that begins within a
// few cycles of the last one's end continues it (an edge lost in the
// filtering), since the replayer sounds no two tones of the same period
// without a tick of silence between them.
std::vector<Tone> HeardTones(const std::vector<short>& samples) {
  constexpr double kSameSpacing = 0.03;
  constexpr int kShortestRun = 4;
  int largest_step = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    largest_step = std::max(largest_step, samples[i] - samples[i - 1]);
  }
  int threshold = largest_step * 2 / 5;
  std::vector<long> edges;
  bool in_step = false;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    bool step = threshold > 0 && samples[i] - samples[i - 1] > threshold;
    if (step && !in_step) edges.push_back(static_cast<long>(i));
    in_step = step;
  }
  std::vector<Tone> tones;
  std::size_t first = 0;
  while (first + 1 < edges.size()) {
    double spacing = static_cast<double>(edges[first + 1] - edges[first]);
    std::size_t last = first + 1;
    while (last + 1 < edges.size() && std::fabs(static_cast<double>(edges[last + 1] - edges[last]) -
                                                spacing) <= kSameSpacing * spacing) {
      ++last;
    }
    if (static_cast<int>(last - first) >= kShortestRun) {
      double mean =
          static_cast<double>(edges[last] - edges[first]) / static_cast<double>(last - first);
      Tone tone = {kRate / mean, static_cast<double>(edges[first]) / kRate,
                   static_cast<double>(edges[last]) / kRate};
      if (!tones.empty() && std::fabs(tone.hz - tones.back().hz) <= kSameSpacing * tone.hz &&
          tone.onset - tones.back().end <= kShortestRun / tone.hz) {
        tones.back().end = tone.end;
      } else {
        tones.push_back(tone);
      }
    }
    first = last;
  }
  return tones;
}

double SongSeconds(const std::vector<Tone>& expected) {
  return expected.empty() ? 0.0 : expected.back().onset;
}

// Plays the file and compares what is heard with `expected`: the same
// tones in order, each within 1% of its frequency, each onset (counted
// from the first tone's) within a cycle and a half of the note's time.
void ExpectTones(const std::string& kss_path, const std::vector<Tone>& expected,
                 const std::string& expected_warning) {
  ASSERT_FALSE(expected.empty());
  GmeRender render;
  double seconds = kFirstPlayLatest + SongSeconds(expected) + 0.1;
  ASSERT_TRUE(RenderKss(kss_path, kRate, seconds, &render)) << render.error;
  EXPECT_EQ(render.warning, expected_warning);
  std::vector<Tone> heard = HeardTones(render.samples);
  ASSERT_GE(heard.size(), expected.size()) << "heard:\n"
                                           << Describe(heard) << "expected:\n"
                                           << Describe(expected);
  EXPECT_GT(heard[0].onset, 0.1) << "the first play comes after init";
  EXPECT_LT(heard[0].onset, kFirstPlayLatest);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    double onset = heard[i].onset - heard[0].onset;
    double slack = 1.5 / expected[i].hz + 0.001;
    if (std::fabs(heard[i].hz - expected[i].hz) > expected[i].hz * 0.01 ||
        std::fabs(onset - expected[i].onset) > slack) {
      ADD_FAILURE() << "tone " << i << " differs; heard (onsets from the start of init):\n"
                    << Describe(heard) << "expected (onsets from the first tone):\n"
                    << Describe(expected);
      return;
    }
  }
}

std::string ReplayerFolderPath() { return std::string(KSSPACK_REPLAYER_DIR) + "/"; }

// The song's events: tones of its own, a rest, the three kit tones (the
// first after the rest, the other two directly after a tone), one tone
// more; the song then starts over.
const int kKitPeriods[3] = {320, 285, 213};  // 349, 392, 525 Hz
const std::vector<Event> kEvents = {
    {kEventTone, 12, 254},                                            // 440 Hz
    {kEventRest, 6, 0},    {kEventKit, 12, 0}, {kEventTone, 9, 190},  // 589 Hz
    {kEventKit, 12, 1},    {kEventKit, 15, 2}, {kEventTone, 6, 300},  // 373 Hz
};

// The test replayer, loaded as the program loads a driver; null when it
// does not load.
DriverImage* Replayer() {
  static DriverImage driver;
  static platform::FolderIndex folders;
  static bool loaded = LoadDriver(ReplayerFolderPath() + "MBDRV.BIN", &folders, &driver);
  return loaded ? &driver : nullptr;
}

// The song above converted in `folder` with the test replayer, its kit
// TONES.MBK beside it when `with_kit`. Returns the KSS file's path; the
// conversion's messages go to `messages`.
std::string ConvertTones(const TempFolder& folder, bool with_kit, int device_code, Timing timing,
                         std::string* messages) {
  DriverImage* driver = Replayer();
  if (driver == nullptr) return "no driver";
  if (!WriteBytes(folder / "SONG.MBM", NoteSong("TONES", kEvents)) ||
      (with_kit && !WriteBytes(folder / "TONES.MBK", ToneKit(kKitPeriods)))) {
    return "no input";
  }
  messages->clear();
  ConvertAsTheProgram(folder / "SONG.MBM", device_code, timing, driver, messages);
  return folder / "SONG.KSS";
}

struct PlaybackCase {
  const char* name;
  bool with_kit;
  int device_code;
  int sync_rate;
  int device_number;  // what the driver finds in its parameter block
};

TEST(KssPlaybackTest, TonesOfTheSongAndTheKitAtTheChosenTiming) {
  const PlaybackCase cases[] = {
      {"kit, NTSC, msxaudio", true, 0, 60, 0},
      {"no kit, NTSC, msxmusic", false, 1, 60, 1},
      {"kit, PAL, both", true, 2, 50, 2},
      {"no kit, PAL, stereo", false, 3, 50, 2},
  };
  Bytes song = NoteSong("TONES", kEvents);
  Bytes kit = ToneKit(kKitPeriods);
  for (const PlaybackCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::string messages;
    std::string kss_path =
        ConvertTones(folder, c.with_kit, c.device_code, TimingForSyncRate(c.sync_rate), &messages);
    EXPECT_EQ(messages, c.with_kit ? "" : "load error(" + (folder / "TONES.MBK") + ").\n");

    std::vector<Tone> expected = ExpectedTones(song, c.with_kit ? &kit : nullptr, c.sync_rate);
    // With the kit all seven events sound and the first comes round
    // again; without it the three kit tones are rests.
    ASSERT_EQ(expected.size(), c.with_kit ? 7u : 4u);
    ExpectTones(kss_path, expected, "FM sound not supported");
    // The test replayer plays the PSG alone, whatever the device: the
    // device reaches the driver through its parameter block, seen on the
    // emulated player after init of the same file.
    Z80PlayerPtr player = Z80PlayerCreate(ReadBytes(kss_path));
    ASSERT_TRUE(player);
    ASSERT_TRUE(Z80PlayerInit(player.get()));
    EXPECT_EQ(player->memory[kParams], c.device_number);
  }
}

// The demo as the build converted it: the tune of DEMO.MBM, with the three
// tones of DEMO.MBK, at NTSC speed.
TEST(KssPlaybackTest, DemoPlaysItsSongWithItsKit) {
  std::string demo = KSSPACK_DEMO_DIR;
  Bytes song = ReadBytes(demo + "/DEMO.MBM");
  Bytes kit = ReadBytes(demo + "/DEMO.MBK");
  ASSERT_GE(song.size(), 512u);
  ASSERT_GE(kit.size(), static_cast<std::size_t>(kKitMinimumSize));
  std::vector<Tone> expected = ExpectedTones(song, &kit, 60);
  std::vector<Tone> without_kit = ExpectedTones(song, nullptr, 60);
  ASSERT_GT(expected.size(), without_kit.size()) << "the demo plays tones of its kit";
  ExpectTones(demo + "/DEMO.KSS", expected, "FM sound not supported");
}

// The build's DEMO.WAV, written by ksspack_render: a mono 16-bit PCM WAV
// file of 44100 samples a second for 16 seconds, holding what libgme plays
// of DEMO.KSS (not silence).
TEST(KssPlaybackTest, RenderToolWritesTheDemosWav) {
  const std::string demo = KSSPACK_DEMO_DIR;
  Bytes wav = ReadBytes(demo + "/DEMO.WAV");
  const std::size_t kHeader = 44;
  const std::uint32_t kRate = 44100;
  const std::uint32_t data_bytes = 16 * kRate * 2;
  ASSERT_EQ(wav.size(), kHeader + data_bytes);
  auto word = [&wav](std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | wav[at + static_cast<std::size_t>(i)];
    return value;
  };
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(word(4, 4), 36 + data_bytes);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(word(16, 4), 16u);        // format chunk size
  EXPECT_EQ(word(20, 2), 1u);         // PCM
  EXPECT_EQ(word(22, 2), 1u);         // mono
  EXPECT_EQ(word(24, 4), kRate);      // samples a second
  EXPECT_EQ(word(28, 4), kRate * 2);  // bytes a second
  EXPECT_EQ(word(32, 2), 2u);         // bytes a frame
  EXPECT_EQ(word(34, 2), 16u);        // bits a sample
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(word(40, 4), data_bytes);
  GmeRender render;
  ASSERT_TRUE(RenderKss(demo + "/DEMO.KSS", static_cast<int>(kRate), 16, &render)) << render.error;
  ASSERT_EQ(render.samples.size(), data_bytes / 2);
  bool sound = false;
  for (std::size_t i = 0; i < render.samples.size(); ++i) {
    const auto sample = static_cast<std::int16_t>(word(kHeader + 2 * i, 2));
    ASSERT_EQ(sample, render.samples[i]) << "sample " << i;
    sound = sound || sample != 0;
  }
  EXPECT_TRUE(sound) << "the demo's WAV is silent";
}

// --- the same files on the emulated player, once for each player family ---

constexpr std::uint8_t kPsgSelect = 0xA0;
constexpr std::uint8_t kPsgWrite = 0xA1;
// Init copies 16 KB twice, one LDIR step a byte: some 33,000 instructions.
constexpr long kInitStepLimit = 100000;
constexpr long kPlayStepLimit = 1000;

// Plays `ticks` + 1 play calls and follows the PSG writes of init and of
// each call: the tones that sound, with onsets counted in play calls.
// Fails when init or a play call does not return the player's way.
testing::AssertionResult EmulatedTones(Z80Player* player, int ticks, std::vector<Tone>* heard) {
  if (!Z80PlayerInit(player, kInitStepLimit)) {
    return testing::AssertionFailure()
           << "init did not return within " << kInitStepLimit << " instructions";
  }
  int registers[16] = {};
  int selected = 0;
  int period_heard = 0;
  auto follow_psg = [&]() {
    for (const Z80PortWrite& w : player->portWrites) {
      if (w.port == kPsgSelect) selected = w.value & 0x0F;
      if (w.port == kPsgWrite) registers[selected] = w.value;
    }
    player->portWrites.clear();
  };
  follow_psg();  // play start sets up the mixer
  if ((registers[7] & 0x09) != 0x08) {
    return testing::AssertionFailure() << "channel A not set to tone without noise";
  }
  for (int tick = 0; tick <= ticks; ++tick) {
    if (!Z80PlayerPlay(player, kPlayStepLimit)) {
      return testing::AssertionFailure() << "play call " << tick << " did not return";
    }
    follow_psg();
    int period = (registers[8] & 0x0F) != 0 ? registers[0] | (registers[1] & 0x0F) << 8 : 0;
    if (period != 0 && period != period_heard) heard->push_back({ToneHz(period), 1.0 * tick});
    period_heard = period;
  }
  return testing::AssertionSuccess();
}

void ExpectSameTones(const std::vector<Tone>& heard, const std::vector<Tone>& expected) {
  ASSERT_EQ(heard.size(), expected.size()) << "heard:\n" << Describe(heard);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_DOUBLE_EQ(heard[i].hz, expected[i].hz) << "tone " << i;
    EXPECT_EQ(heard[i].onset, expected[i].onset) << "tone " << i;
  }
}

class PlayerRowTest : public testing::TestWithParam<const Z80Convention*> {
 protected:
  const Z80Convention& Row() const { return *GetParam(); }
};

// Init returns, having called kit load, song load and play start in this
// order; the kit load reads its kit through BDOS random block reads of
// segments 3, 4 and 5; the song load finds the song in segment 0.
TEST_P(PlayerRowTest, InitCallsTheDriverInOrderAndReturns) {
  const DriverImage* driver = Replayer();
  ASSERT_NE(driver, nullptr);
  const auto kit_entry = static_cast<std::uint16_t>(driver->kitLoadAddress);
  const auto song_entry = static_cast<std::uint16_t>(driver->songLoadAddress);
  const auto play_entry = static_cast<std::uint16_t>(driver->playAddress);
  Bytes song = NoteSong("TONES", kEvents);
  for (bool with_kit : {true, false}) {
    SCOPED_TRACE(with_kit ? "kit" : "no kit");
    TempFolder folder;
    std::string messages;
    Z80PlayerPtr player = Z80PlayerCreate(
        ReadBytes(ConvertTones(folder, with_kit, 1, Timing::kNtsc, &messages)), Row());
    ASSERT_TRUE(player);
    player->watched = {kKitSlot, kit_entry, kSongSlot, song_entry, kPlaySlot, play_entry, kBdos};
    std::vector<int> bdos_functions;
    player->on_arrival = [&](Z80Player* p, std::uint16_t address) {
      if (address == kBdos) bdos_functions.push_back(z80ex_get_reg(p->cpu, regBC) & 0xFF);
    };
    ASSERT_TRUE(Z80PlayerInit(player.get(), kInitStepLimit));
    EXPECT_EQ(z80ex_get_reg(player->cpu, regIFF1), 1);

    std::vector<std::uint16_t> order = {kKitSlot};
    std::vector<int> segments = {3};  // the kit's head shown in page 2
    if (with_kit) {
      order.insert(order.end(), {kit_entry, kBdos, kBdos, kBdos});
      segments.insert(segments.end(), {3, 4, 5});  // one random block read each
    }
    order.insert(order.end(), {kSongSlot, song_entry, kPlaySlot, play_entry});
    segments.insert(segments.end(), {6, 0, 6, 0, 6, 0, 6, 0, 0});  // song copy, then play
    EXPECT_EQ(player->arrivals, order);
    EXPECT_EQ(bdos_functions, std::vector<int>(with_kit ? 3 : 0, kRandomBlockRead));
    std::vector<int> selected;
    for (const Z80PortWrite& w : player->portWrites) {
      if (w.port == kZ80SegmentPort) selected.push_back(w.value);
    }
    EXPECT_EQ(selected, segments);

    Bytes segment0(Z80PlayerSegment(player.get(), 0),
                   Z80PlayerSegment(player.get(), 0) + kZ80SegmentSize);
    Bytes bank6 = song;
    bank6.resize(kZ80SegmentSize, 0);  // the file ends inside bank 6
    EXPECT_TRUE(segment0 == bank6) << "segment 0 holds the song";
  }
}

// Play start leaves H.TIMI as a far call of the replayer's tick; every
// play call runs it once and returns.
TEST_P(PlayerRowTest, HtimiRunsTheReplayerOnEveryPlayCall) {
  TempFolder folder;
  std::string messages;
  Z80PlayerPtr player =
      Z80PlayerCreate(ReadBytes(ConvertTones(folder, true, 1, Timing::kNtsc, &messages)), Row());
  ASSERT_TRUE(player);
  ASSERT_TRUE(Z80PlayerInit(player.get(), kInitStepLimit));
  ASSERT_EQ(player->memory[kKssPlayAddress], 0xF7) << "RST 30h";
  std::uint16_t tick = Z80PlayerReadWord(player.get(), kKssPlayAddress + 2);
  player->watched = {tick};
  for (int call = 1; call <= 20; ++call) {
    ASSERT_TRUE(Z80PlayerPlay(player.get(), kPlayStepLimit)) << "play call " << call;
    EXPECT_EQ(player->arrivals.size(), static_cast<std::size_t>(call)) << "play call " << call;
  }
}

// The tones of the song, and of the kit only when the kit was found, one
// tick a play call. Where segments 0 and 3 are apart, the replayer has to
// find the song in segment 0 and the kit's first bytes in segment 3; the
// kit tones come only from the segments that its BDOS reads showed.
TEST_P(PlayerRowTest, TonesOfTheSongAndTheKit) {
  Bytes song = NoteSong("TONES", kEvents);
  Bytes kit = ToneKit(kKitPeriods);
  for (bool with_kit : {true, false}) {
    SCOPED_TRACE(with_kit ? "kit" : "no kit");
    TempFolder folder;
    std::string messages;
    Z80PlayerPtr player = Z80PlayerCreate(
        ReadBytes(ConvertTones(folder, with_kit, 1, Timing::kNtsc, &messages)), Row());
    ASSERT_TRUE(player);
    std::vector<Tone> expected = ExpectedTones(song, with_kit ? &kit : nullptr, 1);
    std::vector<Tone> heard;
    ASSERT_TRUE(EmulatedTones(player.get(), static_cast<int>(SongSeconds(expected)), &heard));
    ExpectSameTones(heard, expected);
  }
}

// The demo as the build converted it, tune and kit tones.
TEST_P(PlayerRowTest, DemoPlaysItsNotes) {
  std::string demo = KSSPACK_DEMO_DIR;
  Bytes song = ReadBytes(demo + "/DEMO.MBM");
  Bytes kit = ReadBytes(demo + "/DEMO.MBK");
  ASSERT_GE(kit.size(), static_cast<std::size_t>(kKitMinimumSize));
  std::vector<Tone> expected = ExpectedTones(song, &kit, 1);
  ASSERT_GT(expected.size(), ExpectedTones(song, nullptr, 1).size()) << "tones of its kit";
  Z80PlayerPtr player = Z80PlayerCreate(ReadBytes(demo + "/DEMO.KSS"), Row());
  ASSERT_TRUE(player);
  std::vector<Tone> heard;
  ASSERT_TRUE(EmulatedTones(player.get(), static_cast<int>(SongSeconds(expected)), &heard));
  ExpectSameTones(heard, expected);
}

const Z80Convention* const kPlayerRows[] = {&kZ80Libgme, &kZ80Nezplug, &kZ80LowStack};

std::string RowName(const testing::TestParamInfo<const Z80Convention*>& info) {
  std::string name;
  for (const char* c = info.param->name; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Players, PlayerRowTest, testing::ValuesIn(kPlayerRows), RowName);

// Two earlier ways into init, each failing one player family: a guard
// that always moves init's stack to 0xF37D, whose CALL overwrites the HALT
// that NEZplug returns to, and init called at 0x3E40 with no guard, whose
// BDOS jump overwrites libgme's return address. The guard that takes the
// lower of the player's stack and 0xF37D plays for every row.
TEST(PlayerRegressionTest, EarlierInitEntriesFailTheirPlayer) {
  constexpr std::uint16_t kGuard = kBootGuardAddress;
  constexpr std::uint16_t kGuardEnd = 0x3F59;  // first byte after the saved words
  const Bytes earlier_guard = {
      0xF3,                    // 3F30  DI
      0xE1,                    // 3F31  POP HL
      0x22, 0x49, 0x3F,        // 3F32  LD (3F49h),HL
      0xED, 0x73, 0x4B, 0x3F,  // 3F35  LD (3F4Bh),SP
      0x31, 0x7D, 0xF3,        // 3F39  LD SP,0F37Dh
      0xCD, 0x40, 0x3E,        // 3F3C  CALL 3E40h
      0xF3,                    // 3F3F  DI
      0xED, 0x7B, 0x4B, 0x3F,  // 3F40  LD SP,(3F4Bh)
      0x2A, 0x49, 0x3F,        // 3F44  LD HL,(3F49h)
      0xFB,                    // 3F47  EI
      0xE9,                    // 3F48  JP (HL)
  };
  TempFolder folder;
  std::string messages;
  Bytes current = ReadBytes(ConvertTones(folder, true, 1, Timing::kNtsc, &messages));
  ASSERT_GT(current.size(), static_cast<std::size_t>(kKssTemplateSize));
  auto at = [](std::uint16_t address) { return kKssHeaderSize + (address - kBootLoadAddress); };
  Bytes forced_stack = current;
  std::fill(forced_stack.begin() + at(kGuard), forced_stack.begin() + at(kGuardEnd), 0);
  std::copy(earlier_guard.begin(), earlier_guard.end(), forced_stack.begin() + at(kGuard));
  Bytes unguarded = current;
  unguarded[kHeaderInitAddress] = kBootInitAddress & 0xFF;
  unguarded[kHeaderInitAddress + 1] = kBootInitAddress >> 8;

  Bytes song = NoteSong("TONES", kEvents);
  Bytes kit = ToneKit(kKitPeriods);
  std::vector<Tone> expected = ExpectedTones(song, &kit, 1);
  struct Case {
    const char* image;
    const Bytes* kss;
    bool plays[3];  // libgme, NEZplug, low stack
  };
  const Case cases[] = {
      {"guard that takes the lower stack", &current, {true, true, true}},
      {"guard that forces SP to 0xF37D", &forced_stack, {true, false, true}},
      {"init at 0x3E40, no guard", &unguarded, {false, true, true}},
  };
  for (const Case& c : cases) {
    for (int row = 0; row < 3; ++row) {
      SCOPED_TRACE(std::string(c.image) + " in " + kPlayerRows[row]->name);
      Z80PlayerPtr player = Z80PlayerCreate(*c.kss, *kPlayerRows[row]);
      ASSERT_TRUE(player);
      std::vector<Tone> heard;
      testing::AssertionResult played =
          EmulatedTones(player.get(), static_cast<int>(SongSeconds(expected)), &heard);
      EXPECT_EQ(static_cast<bool>(played), c.plays[row]) << played.message();
      if (c.plays[row]) ExpectSameTones(heard, expected);
    }
  }
}

}  // namespace
