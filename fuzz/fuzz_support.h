// SPDX-License-Identifier: MIT
// Shared by the fuzz targets: the seed hook each target defines, a check
// that stops the run on a broken property, and a reader that takes the
// fuzzer's bytes from the front.
#ifndef KSSPACK_FUZZ_FUZZ_SUPPORT_H_
#define KSSPACK_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using FuzzInput = std::vector<unsigned char>;

// Defined by each target: the inputs its corpus starts from.
void FuzzSeeds(std::vector<FuzzInput>* seeds);

// Defined by each target; called by libFuzzer or by the replay program.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Prints where a property failed and aborts, so the fuzzer keeps the input.
[[noreturn]] void FuzzFailure(const char* file, int line, const char* what);

#define FUZZ_CHECK(condition)                                      \
  do {                                                             \
    if (!(condition)) FuzzFailure(__FILE__, __LINE__, #condition); \
  } while (0)

// Takes bytes from the front of the input; yields zeros once it is used up.
struct FuzzReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position = 0;
};

unsigned char TakeByte(FuzzReader* reader);
// The bytes up to the next zero byte (not included) or the end.
std::string TakeString(FuzzReader* reader);
// Up to `count` bytes.
FuzzInput TakeBytes(FuzzReader* reader, std::size_t count);
FuzzInput TakeRest(FuzzReader* reader);

#endif  // KSSPACK_FUZZ_FUZZ_SUPPORT_H_
