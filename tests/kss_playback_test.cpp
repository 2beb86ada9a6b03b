// Converted files played in libgme, a real KSS player: the tones heard
// must be the notes the song holds, with the kit's tones only when the kit
// was found, at the speed of the timing chosen. The driver is the test
// replayer of examples/replayer.asm (its song and kit data are described
// there); the demo built from examples/ is checked the same way. The
// emulated player of z80_player.h, whose segments 0 and 3 are apart as on
// an MSX, checks what libgme cannot: where the replayer found its data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "convert/convert_song.h"
#include "driver/driver_image.h"
#include "front/options.h"
#include "gme_render.h"
#include "kss/kss_template.h"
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
  spec.kit_name_field = kit_name;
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
    while (last + 1 < edges.size() &&
           std::fabs(static_cast<double>(edges[last + 1] - edges[last]) - spacing) <=
               kSameSpacing * spacing) {
      ++last;
    }
    if (static_cast<int>(last - first) >= kShortestRun) {
      double mean = static_cast<double>(edges[last] - edges[first]) / static_cast<double>(last - first);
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
  ASSERT_GE(heard.size(), expected.size()) << "heard:\n" << Describe(heard)
                                           << "expected:\n" << Describe(expected);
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
    {kEventTone, 12, 254},  // 440 Hz
    {kEventRest, 6, 0},
    {kEventKit, 12, 0},
    {kEventTone, 9, 190},   // 589 Hz
    {kEventKit, 12, 1},
    {kEventKit, 15, 2},
    {kEventTone, 6, 300},   // 373 Hz
};

// The song above converted in `folder` with the test replayer, its kit
// TONES.MBK beside it when `with_kit`. Returns the KSS file's path; the
// conversion's messages go to `messages`.
std::string ConvertTones(const TempFolder& folder, bool with_kit, int device_code,
                         Timing timing, std::string* messages) {
  static DriverImage driver;
  static KssTemplate kss;
  if (!LoadDriver(ReplayerFolderPath() + "x", "MBDRV.BIN", &driver)) return "no driver";
  InitKssTemplate(&kss);
  if (!WriteBytes(folder / "SONG.MBM", NoteSong("TONES", kEvents)) ||
      (with_kit && !WriteBytes(folder / "TONES.MBK", ToneKit(kKitPeriods)))) {
    return "no input";
  }
  messages->clear();
  ConvertSong(folder / "SONG.MBM", device_code, timing, driver, kss,
              [messages](const SongReport& report) { *messages += ReportText(report); });
  return folder / "SONG.KSS";
}

struct PlaybackCase {
  const char* name;
  bool with_kit;
  int device_code;
  int sync_rate;
};

TEST(KssPlaybackTest, TonesOfTheSongAndTheKitAtTheChosenTiming) {
  const PlaybackCase cases[] = {
      {"kit, NTSC, msxaudio", true, 0, 60},
      {"no kit, NTSC, msxmusic", false, 1, 60},
      {"kit, PAL, both", true, 2, 50},
      {"no kit, PAL, stereo", false, 3, 50},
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
  }
}

// The same files on the emulated player, whose segments 0 and 3 are RAM of
// their own, as on an MSX with a memory mapper (libgme shows one RAM for
// both): the replayer has to find the song in segment 0 and the kit's
// first bytes in segment 3. The PSG writes of each play call tell which
// period sounds after it; onsets are counted in play calls.
TEST(KssPlaybackTest, SameTonesOnAPlayerWithSegmentsOfTheirOwn) {
  constexpr std::uint8_t kPsgSelect = 0xA0;
  constexpr std::uint8_t kPsgWrite = 0xA1;
  Bytes song = NoteSong("TONES", kEvents);
  Bytes kit = ToneKit(kKitPeriods);
  for (bool with_kit : {true, false}) {
    SCOPED_TRACE(with_kit ? "kit" : "no kit");
    TempFolder folder;
    std::string messages;
    Z80PlayerPtr player = Z80PlayerCreate(
        ReadBytes(ConvertTones(folder, with_kit, 1, Timing::kNtsc, &messages)));
    ASSERT_TRUE(player);
    ASSERT_TRUE(Z80PlayerInit(player.get()));

    std::vector<Tone> expected = ExpectedTones(song, with_kit ? &kit : nullptr, 1);
    std::vector<Tone> heard;
    int registers[16] = {};
    int selected = 0;
    int period_heard = 0;
    // The PSG as the init (play start sets it up) and each play call leave it.
    auto follow_psg = [&]() {
      for (const Z80PortWrite& w : player->port_writes) {
        if (w.port == kPsgSelect) selected = w.value & 0x0F;
        if (w.port == kPsgWrite) registers[selected] = w.value;
      }
      player->port_writes.clear();
    };
    follow_psg();
    EXPECT_EQ(registers[7] & 0x09, 0x08) << "channel A: tone on, noise off";
    for (int tick = 0; tick <= static_cast<int>(SongSeconds(expected)); ++tick) {
      ASSERT_TRUE(Z80PlayerPlay(player.get())) << "play call " << tick;
      follow_psg();
      int period = (registers[8] & 0x0F) != 0 ? registers[0] | (registers[1] & 0x0F) << 8 : 0;
      if (period != 0 && period != period_heard) heard.push_back({ToneHz(period), 1.0 * tick});
      period_heard = period;
    }
    ASSERT_EQ(heard.size(), expected.size()) << "heard:\n" << Describe(heard);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_DOUBLE_EQ(heard[i].hz, expected[i].hz) << "tone " << i;
      EXPECT_EQ(heard[i].onset, expected[i].onset) << "tone " << i;
    }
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

}  // namespace
