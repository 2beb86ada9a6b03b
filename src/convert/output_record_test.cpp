// SPDX-License-Identifier: MIT
#include "convert/output_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

namespace {

platform::FileIdentity Id(std::uint64_t volume, std::uint64_t file) {
  platform::FileIdentity identity;
  identity.volume = volume;
  identity.file = file;
  identity.known = true;
  return identity;
}

// The record answers as a plain map from output to song would, through
// merges of its latest entries, outputs forgotten and recorded again, and
// volumes of every pairing (songs of unknown identity too).
TEST(OutputRecordTest, AnswersAsAMapOfOutputToSong) {
  OutputRecord record;
  std::map<platform::FileIdentity, platform::FileIdentity> model;
  std::uint64_t state = 12345;
  auto next = [&state](std::uint64_t range) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % range;
  };
  const std::size_t steps = 12 * kRecordLatest + 17;
  const std::uint64_t files = 4 * kRecordLatest;
  for (std::size_t step = 0; step < steps; ++step) {
    // Mostly one volume, so that its group merges many times; file
    // numbers from a range small enough to meet again.
    const platform::FileIdentity output = Id(next(20) == 0 ? 2 : 0, next(files));
    platform::FileIdentity song = Id(next(20) == 0 ? 1 : 0, next(1u << 30));
    if (next(50) == 0) song = platform::FileIdentity();
    if (next(4) == 0) {
      ForgetOutput(&record, output);
      model.erase(output);
    } else {
      RecordSong(&record, output, song);
      model[output] = song;
    }
    if (step % 331 == 0 || step + 1 == steps) {
      ASSERT_EQ(RecordedOutputs(record), model.size()) << step;
      for (std::uint64_t volume = 0; volume < 3; ++volume) {
        for (std::uint64_t file = 0; file < files; ++file) {
          platform::FileIdentity found;
          const bool has = FindSong(record, Id(volume, file), &found);
          auto it = model.find(Id(volume, file));
          ASSERT_EQ(has, it != model.end()) << step << " " << volume << ":" << file;
          if (!has) continue;
          EXPECT_EQ(found.known, it->second.known);
          if (found.known) {
            EXPECT_EQ(found, it->second);
          }
        }
      }
    }
  }
}

// Unknown outputs are never recorded nor found; a song whose identity was
// unknown is found as unknown, which equals no song.
TEST(OutputRecordTest, UnknownIdentities) {
  OutputRecord record;
  RecordSong(&record, platform::FileIdentity(), Id(1, 2));
  EXPECT_EQ(RecordedOutputs(record), 0u);
  platform::FileIdentity song;
  EXPECT_FALSE(FindSong(record, platform::FileIdentity(), &song));
  RecordSong(&record, Id(1, 7), platform::FileIdentity());
  ASSERT_TRUE(FindSong(record, Id(1, 7), &song));
  EXPECT_FALSE(song.known);
  EXPECT_NE(song, platform::FileIdentity());
}

}  // namespace
