// SPDX-License-Identifier: MIT
// The driver loader on arbitrary driver file bytes, compared with a plain
// second reading of the same bytes; after a load, the image invariants.
#include <cstring>

#include "driver/driver_image.h"
#include "fixtures.h"
#include "fuzz_support.h"
#include "portable/byte_order.h"
#include "reference_driver.h"

void FuzzSeeds(std::vector<FuzzInput>* seeds) {
  const DriverSpec specs[] = {
      {},
      {1, "PSK", 0x4100, 0x4200, 0x4300, 256},
      {7, "KPS", 0x1234, 0xFFFF, 0x0000, 600},
      {300, "SKP", 0x4010, 0x4020, 0x4030, 32768},
      {40, "PSK", 0x4100, 0x4200, 0x4300, 33000},
  };
  for (const DriverSpec& spec : specs) seeds->push_back(MakeDriver(spec));
  // The last name's address cut short by the end of the bytes read.
  FuzzInput cut = MakeDriver({5, "PSK", 0x4100, 0x4200, 0x4300, 0});
  cut.resize(cut.size() - 1);
  while (cut.size() < 256) cut.insert(cut.begin(), 0x11);
  seeds->push_back(cut);
  // A marker at offset 0 hides the later one.
  FuzzInput front = MakeDriver({0, "PSK", 0x4100, 0x4200, 0x4300, 512});
  FuzzInput again = MakeDriver({3, "PSK", 0x4100, 0x4200, 0x4300, 512});
  front.insert(front.end(), again.begin(), again.end());
  seeds->push_back(front);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static DriverImage driver;
  // Left-overs of an earlier call must not show through.
  std::memset(driver.driverBuffer, 0xA5, sizeof driver.driverBuffer);
  bool loaded = LoadDriverBytes(data, size, &driver);
  ReferenceDriver ref = ReadReferenceDriver(data, size);
  FUZZ_CHECK(loaded == ref.loaded);
  if (!loaded) return 0;

  const unsigned char* image = ImageBytes(driver);
  FUZZ_CHECK(driver.imageStart == static_cast<std::int32_t>(ref.start));
  FUZZ_CHECK(driver.imageLength == static_cast<std::int32_t>(ref.length));
  FUZZ_CHECK(driver.playAddress == ref.play);
  FUZZ_CHECK(driver.songLoadAddress == ref.songLoad);
  FUZZ_CHECK(driver.kitLoadAddress == ref.kitLoad);
  // The table lies within the image, which lies within the buffer.
  FUZZ_CHECK(driver.imageStart >= 1);
  FUZZ_CHECK(driver.imageLength >= 28);
  FUZZ_CHECK(driver.imageStart + driver.imageLength <= kDriverBufferSize);
  FUZZ_CHECK(platform::ReadWordLE(image + kEntryLengthWord) == driver.imageLength);
  FUZZ_CHECK(std::memcmp(image, ref.image.data(), ref.image.size()) == 0);
  // Past the bytes read the buffer holds zeros, its guard byte included.
  std::size_t read = size < kDriverBufferSize ? size : kDriverBufferSize;
  for (std::size_t i = read; i < sizeof driver.driverBuffer; ++i) {
    FUZZ_CHECK(driver.driverBuffer[i] == 0);
  }
  return 0;
}
