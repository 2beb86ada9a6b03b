// SPDX-License-Identifier: MIT
#include "reference_driver.h"

#include <algorithm>

namespace {

// Reads a driver by plain searches: it finds the marker, then looks from there for three names,
// each followed by a two-byte address, and builds the image with its entry table rewritten. A
// result with `loaded` false may still hold addresses found before the failure.
constexpr std::size_t kRead = 32768;
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// First occurrence of the pattern that leaves at least one byte of the
// block after it.
std::size_t Search(const unsigned char* block, std::size_t length, const char* pattern,
                   std::size_t pattern_length) {
  if (length == 0) return kNotFound;
  // Leaving the last byte out of the search ensures that a match has a byte after it, the low
  // address byte.
  const unsigned char* end = block + length - 1;
  const unsigned char* found =
      std::search(block, end, pattern, pattern + pattern_length,
                  [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
  return found == end ? kNotFound : static_cast<std::size_t>(found - block);
}

void Slot(std::vector<unsigned char>* image, std::size_t at, int address) {
  (*image)[at] = 0xC3;
  (*image)[at + 1] = static_cast<unsigned char>(address % 256);
  (*image)[at + 2] = static_cast<unsigned char>(address / 256);
  (*image)[at + 3] = 0;
}

}  // namespace

ReferenceDriver ReadReferenceDriver(const unsigned char* data, std::size_t size) {
  ReferenceDriver ref;
  std::size_t read = std::min(size, kRead);
  if (read < 256) return ref;
  std::size_t marker = Search(data, read, "AB\0\0", 4);
  if (marker == kNotFound || marker == 0) return ref;
  const unsigned char* image = data + marker;
  std::size_t length = read - marker;
  // The address after a name: its high byte reads 0 past the bytes read.
  auto address = [&](const char* name, std::size_t name_length, int* out) {
    std::size_t at = Search(image, length, name, name_length);
    if (at == kNotFound) return false;
    std::size_t low = at + name_length;
    *out = image[low] + 256 * (low + 1 < length ? image[low + 1] : 0);
    return true;
  };
  // The count 7 takes in the literal's closing zero, so the name must be zero-terminated in the
  // file.
  if (!address("MBPLAY", 7, &ref.play)) return ref;
  if (!address("MBMLOAD", 8, &ref.songLoad)) return ref;
  if (!address("MBKLOAD", 8, &ref.kitLoad)) return ref;
  ref.loaded = true;
  ref.start = marker;
  ref.length = length;
  ref.image.assign(image, image + length);
  // The marker is never at 0, so the length is at most 32767 (0x7FFF) and fits two bytes: 0xFF,
  // then 0x7F.
  ref.image[0] = static_cast<unsigned char>(length % 256);
  ref.image[1] = static_cast<unsigned char>(length / 256);
  ref.image[2] = 0;
  ref.image[3] = 0;
  // The marker and three names found cannot overlap, so the image is long enough for all sixteen
  // table bytes.
  Slot(&ref.image, 4, ref.play);
  Slot(&ref.image, 8, ref.kitLoad);
  Slot(&ref.image, 12, ref.songLoad);
  return ref;
}
