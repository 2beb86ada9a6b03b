// Converted files played in libgme, a real KSS player: the tones heard
// must be the notes the song holds, with the kit's tones only when the kit
// was found, at the speed of the timing chosen. The driver is the test
// replayer of examples/replayer.asm (its song and kit data are described
// there); the demo built from examples/ is checked the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "convert/convert_song.h"
#include "driver/driver_image.h"
#include "gme_render.h"
#include "kss/kss_template.h"
#include "test_files.h"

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
  static DriverImage driver;
  static KssTemplate kss;
  ASSERT_EQ(LoadDriver(ReplayerFolderPath() + "x", "MBDRV.BIN", &driver), 1);
  InitKssTemplate(&kss);
  Bytes kit = ToneKit(kKitPeriods);
  for (const PlaybackCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    Bytes song = NoteSong("TONES", kEvents);
    ASSERT_TRUE(WriteBytes(folder / "SONG.MBM", song));
    if (c.with_kit) {
      ASSERT_TRUE(WriteBytes(folder / "TONES.MBK", kit));
    }
    testing::internal::CaptureStderr();
    ConvertSong(folder / "SONG.MBM", c.device_code, c.sync_rate == 50 ? 0 : 1, driver, kss);
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(messages, c.with_kit ? "" : "load error(" + (folder / "TONES.MBK") + ").\n");

    std::vector<Tone> expected = ExpectedTones(song, c.with_kit ? &kit : nullptr, c.sync_rate);
    // With the kit all seven events sound and the first comes round
    // again; without it the three kit tones are rests.
    ASSERT_EQ(expected.size(), c.with_kit ? 7u : 4u);
    ExpectTones(folder / "SONG.KSS", expected, "FM sound not supported");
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
