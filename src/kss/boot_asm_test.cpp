// SPDX-License-Identifier: MIT
// boot.asm, assembled by pasmo now, against the table the program carries;
// and the layout checks in boot.asm, which must stop a misplaced routine.
#include "kss/boot_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_files.h"

namespace {

// Assembles `source` into `binary`; pasmo's exit status.
int Assemble(const std::string& source, const std::string& binary) {
  std::string command = std::string("\"") + KSSPACK_PASMO + "\" \"" + source + "\" \"" + binary +
                        "\" >/dev/null 2>&1";
  return std::system(command.c_str());
}

TEST(BootAsmTest, AssemblesToTheTableByteForByte) {
  TempFolder temp;
  // A missing pasmo fails here too: the comparison must not be skipped.
  ASSERT_EQ(Assemble(KSSPACK_BOOT_ASM, temp / "boot.bin"), 0)
      << "pasmo (" << KSSPACK_PASMO << ") could not assemble " << KSSPACK_BOOT_ASM;
  Bytes assembled = ReadBytes(temp / "boot.bin");
  ASSERT_EQ(assembled.size(), static_cast<std::size_t>(kBootImageSize));
  for (int i = 0; i < kBootImageSize; ++i) {
    EXPECT_EQ(assembled[i], kBootImageBytes[i]) << "at Z80 " << std::hex << (kBootLoadAddress + i);
  }
}

TEST(BootAsmTest, LayoutChecksStopARoutineThatMoves) {
  Bytes source = ReadBytes(KSSPACK_BOOT_ASM);
  std::string text(source.begin(), source.end());
  struct Case {
    const char* anchor;  // a line of boot.asm
    const char* added;   // inserted after it
  };
  // One byte more inside a routine, one byte less, and routines that grow
  // into what follows them.
  const Case cases[] = {
      {"INIT:\n        DI\n", "        NOP\n"},
      {"        SCF\n", ""},
      {"FAR_CALL:\n", "        NOP\n"},
      {"GUARD_CALL:\n", "        NOP\n"},
  };
  for (const Case& c : cases) {
    std::string changed = text;
    std::size_t at = changed.find(c.anchor);
    ASSERT_NE(at, std::string::npos) << c.anchor;
    std::size_t end = at + std::string(c.anchor).size();
    if (*c.added == '\0') {
      changed.erase(at, std::string(c.anchor).size());  // drop the line
    } else {
      changed.insert(end, c.added);
    }
    TempFolder temp;
    ASSERT_TRUE(WriteBytes(temp / "changed.asm", Bytes(changed.begin(), changed.end())));
    EXPECT_NE(Assemble(temp / "changed.asm", temp / "changed.bin"), 0) << c.anchor;
  }
}

TEST(BootAsmTest, FixedBytesOutsideTheRoutines) {
  struct Range {
    std::uint16_t first;
    std::uint16_t last;
    unsigned char value;
  };
  const Range ranges[] = {
      {0x3E04, 0x3E0F, ' '},   // after the tag and the device digit
      {0x3E10, 0x3E3F, 0x00},  // title field as stored
      {0x3F26, 0x3F2F, 0x00},  // segment counter and the gap before the guard
      {0x3F55, 0x3FFF, 0x00},  // the guard's two words and the rest
  };
  EXPECT_EQ(kBootImageBytes[0], 'M');
  EXPECT_EQ(kBootImageBytes[1], 'B');
  EXPECT_EQ(kBootImageBytes[2], 'M');
  EXPECT_EQ(kBootImageBytes[kBootDeviceDigit], '0');
  for (const Range& r : ranges) {
    for (int a = r.first; a <= r.last; ++a) {
      EXPECT_EQ(kBootImageBytes[a - kBootLoadAddress], r.value) << std::hex << a;
    }
  }
}

}  // namespace
