// SPDX-License-Identifier: MIT
// Which song each output written in a run holds, by their identities: the
// record that keeps an output of one song from being replaced by another
// song's. A run may write hundreds of thousands of outputs, so each takes
// 16 bytes (and, while the record is reordered, 16 more for a moment):
// outputs and songs are grouped by their two volumes, which are nearly
// always one, and each group keeps the file numbers in one sorted array
// with a small unsorted tail of the latest entries, merged into it when
// full.
#ifndef KSSPACK_CONVERT_OUTPUT_RECORD_H_
#define KSSPACK_CONVERT_OUTPUT_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/file_identity.h"

struct RecordEntry {
  std::uint64_t output;  // the output's file number
  std::uint64_t song;    // the song's
};

// The outputs of one volume whose songs lie on one volume.
struct RecordGroup {
  std::uint64_t outputVolume = 0;
  std::uint64_t songVolume = 0;
  bool songKnown = false;           // false: the songs' identities were not known
  std::vector<RecordEntry> sorted;  // by output, one entry each
  std::vector<bool> erased;         // beside `sorted`: entries gone since
  std::vector<RecordEntry> latest;  // unsorted, at most kRecordLatest
  std::size_t count = 0;            // entries in force
};

constexpr std::size_t kRecordLatest = 1024;

struct OutputRecord {
  std::vector<RecordGroup> groups;
};

// The song that `output` holds, when the record has it: true, `*song` set.
// An unknown identity is never in the record.
bool FindSong(const OutputRecord& record, const platform::FileIdentity& output,
              platform::FileIdentity* song);

// Records that `output` holds `song`, in place of what it held.
void RecordSong(OutputRecord* record, const platform::FileIdentity& output,
                const platform::FileIdentity& song);

// Forgets `output`: a file gone from its name, whose number may be reused.
void ForgetOutput(OutputRecord* record, const platform::FileIdentity& output);

// The outputs recorded.
std::size_t RecordedOutputs(const OutputRecord& record);

#endif  // KSSPACK_CONVERT_OUTPUT_RECORD_H_
