// SPDX-License-Identifier: MIT
#include "driver/driver_image.h"

#include <cstring>

#include "portable/byte_order.h"

namespace {

const unsigned char kMarker[] = {'A', 'B', 0, 0};
// Each name is searched with the zero byte that ends it.
const unsigned char kPlayName[] = "MBPLAY";
const unsigned char kSongLoadName[] = "MBMLOAD";
const unsigned char kKitLoadName[] = "MBKLOAD";

// Finds `name` (with its zero byte) in the image and reads the address
// after it. False when the name is missing. (Image offset 0 holds the
// marker's "A", so no name is ever found there.)
bool FindEntry(const DriverImage& driver, const unsigned char* name, std::int32_t name_size,
               std::int32_t* address) {
  std::optional<std::int32_t> offset =
      FindMarker(name, name_size, ImageBytes(driver), driver.imageLength);
  if (!offset) return false;
  *address = platform::ReadWordLE(ImageBytes(driver) + *offset + name_size);
  return true;
}

void WriteSlot(unsigned char* slot, std::int32_t address) {
  slot[0] = kZ80Jump;
  platform::PutWordLE(slot + 1, static_cast<std::uint32_t>(address));
  slot[3] = 0;
}

// Everything after the read: marker, names, entry table.
bool FinishLoad(std::int32_t bytes_read, DriverImage* driver) {
  if (bytes_read < kDriverMinimumRead) return false;
  std::optional<std::int32_t> marker =
      FindMarker(kMarker, sizeof kMarker, driver->driverBuffer, bytes_read);
  // Only the first marker counts, and one at the file's very first byte
  // is refused rather than skipped: a driver file has its marker at offset
  // 1 or more, so a file that starts with it is not a driver, even when a
  // later marker follows.
  if (!marker || *marker == 0) return false;
  driver->imageStart = *marker;
  driver->imageLength = bytes_read - *marker;

  // Searched in the order play, song load, kit load; all three addresses
  // are read before the table overwrites the image's first bytes.
  if (!FindEntry(*driver, kPlayName, sizeof kPlayName, &driver->playAddress)) return false;
  if (!FindEntry(*driver, kSongLoadName, sizeof kSongLoadName, &driver->songLoadAddress)) {
    return false;
  }
  if (!FindEntry(*driver, kKitLoadName, sizeof kKitLoadName, &driver->kitLoadAddress)) {
    return false;
  }

  unsigned char* table = ImageBytes(*driver);
  platform::PutWordLE(table + kEntryLengthWord, static_cast<std::uint32_t>(driver->imageLength));
  table[kEntryLengthWord + 2] = 0;
  table[kEntryLengthWord + 3] = 0;
  WriteSlot(table + kEntryPlaySlot, driver->playAddress);
  WriteSlot(table + kEntryKitLoadSlot, driver->kitLoadAddress);
  WriteSlot(table + kEntrySongLoadSlot, driver->songLoadAddress);
  return true;
}

}  // namespace

std::optional<std::int32_t> FindMarker(const unsigned char* pattern, std::int32_t pattern_length,
                                       const unsigned char* block, std::int32_t block_length) {
  // The last offset tried leaves one byte after the pattern.
  for (std::int64_t offset = 0; offset + static_cast<std::int64_t>(pattern_length) < block_length;
       ++offset) {
    if (std::memcmp(block + offset, pattern, static_cast<std::size_t>(pattern_length)) == 0) {
      return static_cast<std::int32_t>(offset);
    }
  }
  return std::nullopt;
}

bool LoadDriver(const std::string& path, platform::FolderIndex* folders, DriverImage* driver) {
  platform::InputFile file;
  if (!platform::OpenInput(path, platform::LetterCase::kAny, folders, &file)) {
    std::memset(driver->driverBuffer, 0, sizeof driver->driverBuffer);
    return false;
  }
  return LoadOpenDriver(&file, driver);
}

bool LoadOpenDriver(platform::InputFile* file, DriverImage* driver) {
  std::memset(driver->driverBuffer, 0, sizeof driver->driverBuffer);
  std::size_t bytes_read = platform::ReadInput(file, driver->driverBuffer, kDriverBufferSize);
  if (!platform::InputUnchanged(*file)) return false;
  return FinishLoad(static_cast<std::int32_t>(bytes_read), driver);
}

bool LoadDriverBytes(const unsigned char* data, std::size_t size, DriverImage* driver) {
  std::memset(driver->driverBuffer, 0, sizeof driver->driverBuffer);
  std::size_t used = size < kDriverBufferSize ? size : kDriverBufferSize;
  if (used > 0) std::memcpy(driver->driverBuffer, data, used);
  return FinishLoad(static_cast<std::int32_t>(used), driver);
}
