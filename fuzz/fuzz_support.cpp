// SPDX-License-Identifier: MIT
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

// Helpers that the fuzz targets use to cut their input into values and to stop on a broken
// property. Each reader function advances the shared `position`, so the order of calls decides
// which bytes a value gets.
void FuzzFailure(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
  std::abort();
}

unsigned char TakeByte(FuzzReader* reader) {
  if (reader->position >= reader->size) return 0;
  return reader->data[reader->position++];
}

std::string TakeString(FuzzReader* reader) {
  std::string text;
  while (reader->position < reader->size) {
    unsigned char byte = reader->data[reader->position++];
    // The zero byte is consumed though not returned, so the next read starts after it.
    if (byte == 0) break;
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

FuzzInput TakeBytes(FuzzReader* reader, std::size_t count) {
  std::size_t left = reader->size - reader->position;
  // Clamping keeps `position` at or below `size`, which the subtraction above relies on.
  if (count > left) count = left;
  FuzzInput bytes(reader->data + reader->position, reader->data + reader->position + count);
  reader->position += count;
  return bytes;
}

FuzzInput TakeRest(FuzzReader* reader) {
  return TakeBytes(reader, reader->size - reader->position);
}
