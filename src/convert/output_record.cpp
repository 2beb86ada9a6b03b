// SPDX-License-Identifier: MIT
#include "convert/output_record.h"

#include <algorithm>

namespace {

// Songs are left out of the comparison, so a probe entry with song 0 finds an output whatever song
// it holds.
bool ByOutput(const RecordEntry& a, const RecordEntry& b) { return a.output < b.output; }

// Unknown songs are keyed with volume 0, and `songKnown` keeps them apart from known songs that
// really lie on volume 0.
RecordGroup* GroupOf(OutputRecord* record, std::uint64_t output_volume,
                     const platform::FileIdentity& song) {
  const std::uint64_t song_volume = song.known ? song.volume : 0;
  for (RecordGroup& group : record->groups) {
    if (group.outputVolume == output_volume && group.songVolume == song_volume &&
        group.songKnown == song.known) {
      return &group;
    }
  }
  return nullptr;
}

// Where `output` stands in the group, when it is there and in force: in
// `sorted` (`*in_latest` false) or in `latest`.
bool Locate(const RecordGroup& group, std::uint64_t output, std::size_t* at, bool* in_latest) {
  // The tail goes first: an output erased from `sorted` and recorded again stands in both arrays
  // until the next merge, and the tail's entry is the one in force.
  for (std::size_t i = 0; i < group.latest.size(); ++i) {
    if (group.latest[i].output == output) {
      *at = i;
      *in_latest = true;
      return true;
    }
  }
  auto it =
      std::lower_bound(group.sorted.begin(), group.sorted.end(), RecordEntry{output, 0}, ByOutput);
  if (it == group.sorted.end() || it->output != output) return false;
  *at = static_cast<std::size_t>(it - group.sorted.begin());
  *in_latest = false;
  // An erased entry counts as absent, so forgetting an output twice lowers `count` only once.
  return !group.erased[*at];
}

// Merges the latest entries into the sorted ones, leaving out those
// erased, into an array of the exact size: the only moment the group
// holds its entries twice.
void Merge(RecordGroup* group) {
  std::sort(group->latest.begin(), group->latest.end(), ByOutput);
  std::vector<RecordEntry> merged;
  // `count` must already include the newest entry, or this reserve falls short.
  merged.reserve(group->count);
  std::size_t i = 0;
  for (const RecordEntry& entry : group->latest) {
    // With 3, 5 (erased) and 9 sorted and a new 5 in the tail, this takes 3, the new 5 follows,
    // the old 5 is skipped and 9 comes last.
    for (; i < group->sorted.size() && group->sorted[i].output < entry.output; ++i) {
      if (!group->erased[i]) merged.push_back(group->sorted[i]);
    }
    merged.push_back(entry);
  }
  for (; i < group->sorted.size(); ++i) {
    if (!group->erased[i]) merged.push_back(group->sorted[i]);
  }
  group->sorted.swap(merged);
  // Frees the old array now, before `erased` is rebuilt.
  std::vector<RecordEntry>().swap(merged);
  group->erased.assign(group->sorted.size(), false);
  group->latest.clear();
}

void Remove(RecordGroup* group, std::size_t at, bool in_latest) {
  if (in_latest) {
    // The tail has no order to keep, so its last entry fills the gap.
    group->latest[at] = group->latest.back();
    group->latest.pop_back();
  } else {
    // Marking keeps `sorted` in place for the binary search; the next merge drops the entry.
    group->erased[at] = true;
  }
  --group->count;
}

}  // namespace

bool FindSong(const OutputRecord& record, const platform::FileIdentity& output,
              platform::FileIdentity* song) {
  if (!output.known) return false;
  for (const RecordGroup& group : record.groups) {
    // Several groups may share an output volume, one for each song volume, so a miss in one does
    // not end the search.
    if (group.outputVolume != output.volume) continue;
    std::size_t at = 0;
    bool in_latest = false;
    if (!Locate(group, output.file, &at, &in_latest)) continue;
    const RecordEntry& entry = in_latest ? group.latest[at] : group.sorted[at];
    *song = platform::FileIdentity();
    song->known = group.songKnown;
    if (group.songKnown) {
      song->volume = group.songVolume;
      song->file = entry.song;
    }
    return true;
  }
  return false;
}

void ForgetOutput(OutputRecord* record, const platform::FileIdentity& output) {
  if (!output.known) return;
  for (RecordGroup& group : record->groups) {
    if (group.outputVolume != output.volume) continue;
    std::size_t at = 0;
    bool in_latest = false;
    if (Locate(group, output.file, &at, &in_latest)) Remove(&group, at, in_latest);
  }
}

void RecordSong(OutputRecord* record, const platform::FileIdentity& output,
                const platform::FileIdentity& song) {
  if (!output.known) return;
  // The old entry may lie in another group when the new song is on a different volume; removing it
  // first keeps one entry in force per output.
  ForgetOutput(record, output);
  RecordGroup* group = GroupOf(record, output.volume, song);
  if (group == nullptr) {
    record->groups.emplace_back();
    group = &record->groups.back();
    group->outputVolume = output.volume;
    group->songVolume = song.known ? song.volume : 0;
    group->songKnown = song.known;
    group->latest.reserve(kRecordLatest);
  }
  group->latest.push_back({output.file, song.known ? song.file : 0});
  ++group->count;
  // The 1024th entry triggers the merge, so between calls the tail holds at most 1023.
  if (group->latest.size() >= kRecordLatest) Merge(group);
}

std::size_t RecordedOutputs(const OutputRecord& record) {
  std::size_t count = 0;
  for (const RecordGroup& group : record.groups) count += group.count;
  return count;
}
