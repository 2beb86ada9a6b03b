// SPDX-License-Identifier: MIT
// The emulated player itself: page-2 segments, instruction boundaries,
// the calls of each player convention and the headers it accepts.
#include "z80_player.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures.h"

namespace {

constexpr std::uint16_t kLoad = 0xE000;
constexpr std::uint16_t kResults = 0xE100;
constexpr int kBank = 2;
constexpr unsigned char kBankByte = 0xB2;

// A KSCC file: `code` loaded at 0xE000 (also the init address), then one
// 16 KB bank numbered kBank whose every byte is kBankByte.
Bytes MakeKscc(const Bytes& code) {
  // clang-format off
  const unsigned char header[kKssBaseHeaderSize] = {
      'K', 'S', 'C', 'C', kLoad & 0xFF, kLoad >> 8,
      static_cast<unsigned char>(code.size() & 0xFF), static_cast<unsigned char>(code.size() >> 8),
      kLoad & 0xFF, kLoad >> 8, 0xFF, 0xFF, kBank, 1, 0, 0};
  // clang-format on
  Bytes out(kKssBaseHeaderSize + code.size() + kZ80SegmentSize, kBankByte);
  std::copy(header, header + kKssBaseHeaderSize, out.begin());
  std::copy(code.begin(), code.end(), out.begin() + kKssBaseHeaderSize);
  return out;
}

TEST(Z80PlayerTest, PageTwoShowsTheSegmentLastSelected) {
  const Bytes code = {
      0x3A, 0x00,  0x80,  // LD A,(8000h)      plain RAM before any select
      0x32, 0x00,  0xE1,  // LD (E100h),A
      0x3E, kBank,        // LD A,2
      0xD3, 0xFE,         // OUT (0FEh),A      the file's bank
      0x3A, 0x00,  0x80,  // LD A,(8000h)
      0x32, 0x01,  0xE1,  // LD (E101h),A
      0x3E, 0x33,         // LD A,33h
      0x32, 0x00,  0x80,  // LD (8000h),A      into the bank: ignored
      0x3A, 0x00,  0x80,  // LD A,(8000h)
      0x32, 0x02,  0xE1,  // LD (E102h),A
      0x01, 0xFE,  0x12,  // LD BC,12FEh
      0x3E, 0x05,         // LD A,5
      0xED, 0x79,         // OUT (C),A         port 12FEh is port FEh
      0x3E, 0x55,         // LD A,55h
      0x32, 0x00,  0x80,  // LD (8000h),A      RAM segment 5
      0x3E, 0x06,         // LD A,6
      0xD3, 0xFE,         // OUT (0FEh),A
      0x3E, 0x66,         // LD A,66h
      0x32, 0x00,  0x80,  // LD (8000h),A      RAM segment 6, apart from 5
      0x3E, 0x05,         // LD A,5
      0xD3, 0xFE,         // OUT (0FEh),A
      0x3A, 0x00,  0x80,  // LD A,(8000h)
      0x32, 0x03,  0xE1,  // LD (E103h),A
      0xC9,               // RET
  };
  Z80PlayerPtr p = Z80PlayerCreate(MakeKscc(code));
  ASSERT_NE(p, nullptr);
  p->memory[0x8000] = 0x80;
  ASSERT_TRUE(Z80PlayerInit(p.get()));
  EXPECT_EQ(p->memory[kResults + 0], 0x80);
  EXPECT_EQ(p->memory[kResults + 1], kBankByte);
  EXPECT_EQ(p->memory[kResults + 2], kBankByte);
  EXPECT_EQ(p->memory[kResults + 3], 0x55);
  EXPECT_EQ(Z80PlayerSegment(p.get(), 5)[0], 0x55);
  EXPECT_EQ(Z80PlayerSegment(p.get(), 6)[0], 0x66);
  EXPECT_EQ(Z80PlayerSegment(p.get(), kBank)[0], kBankByte);
  EXPECT_EQ(p->page2_segment, 5);
  const std::uint8_t selected[] = {kBank, 5, 6, 5};
  ASSERT_EQ(p->portWrites.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p->portWrites[i].port, kZ80SegmentPort) << i;
    EXPECT_EQ(p->portWrites[i].value, selected[i]) << i;
  }
}

TEST(Z80PlayerTest, SharedSegmentsAreThePlainRamUnderPageTwo) {
  const Bytes code = {
      0x3E, 0x05,         // LD A,5
      0xD3, 0xFE,         // OUT (0FEh),A
      0x3E, 0x55,         // LD A,55h
      0x32, 0x00,  0x80,  // LD (8000h),A      segment 5
      0x3E, 0x06,         // LD A,6
      0xD3, 0xFE,         // OUT (0FEh),A
      0x3A, 0x00,  0x80,  // LD A,(8000h)      segment 6: the same RAM
      0x32, 0x00,  0xE1,  // LD (E100h),A
      0x3E, kBank,        // LD A,2
      0xD3, 0xFE,         // OUT (0FEh),A      the file's bank
      0x3E, 0x33,         // LD A,33h
      0x32, 0x00,  0x80,  // LD (8000h),A      ignored: a bank stays ROM
      0x3A, 0x00,  0x80,  // LD A,(8000h)
      0x32, 0x01,  0xE1,  // LD (E101h),A
      0xC9,               // RET
  };
  Z80PlayerPtr p = Z80PlayerCreate(MakeKscc(code), kZ80Libgme);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(Z80PlayerInit(p.get()));
  EXPECT_EQ(p->memory[kResults + 0], 0x55);
  EXPECT_EQ(p->memory[kResults + 1], kBankByte);
  EXPECT_EQ(p->memory[0x8000], 0x55) << "the plain RAM underneath";
  EXPECT_EQ(Z80PlayerSegment(p.get(), 0)[0], 0x55);
  EXPECT_EQ(Z80PlayerSegment(p.get(), kBank)[0], kBankByte);
  EXPECT_EQ(Z80PlayerRead(p.get(), 0x8000), kBankByte);
}

// Each convention's init call: the stack and return address the routine
// finds, the code placed at the return address, and how the call ends.
TEST(Z80PlayerTest, EachConventionCallsTheWayItsPlayerDoes) {
  const Bytes code = {
      0xED, 0x73, 0x00, 0xE1,  // LD (E100h),SP
      0xE1,                    // POP HL
      0x22, 0x02, 0xE1,        // LD (E102h),HL
      0xE5,                    // PUSH HL
      0xC9,                    // RET
  };
  for (const Z80Convention* c : {&kZ80Libgme, &kZ80Nezplug, &kZ80LowStack, &kZ80MapperDefault}) {
    SCOPED_TRACE(c->name);
    Z80PlayerPtr p = Z80PlayerCreate(MakeKscc(code), *c);
    ASSERT_NE(p, nullptr);
    p->playAddress = kLoad;
    for (int call = 0; call < 2; ++call) {
      // What the previous call left at the return address is set up anew.
      for (int i = 0; i < c->stubLength; ++i) p->memory[c->returnAddress + i] = 0xAA;
      ASSERT_TRUE(call == 0 ? Z80PlayerInit(p.get()) : Z80PlayerPlay(p.get())) << call;
      EXPECT_EQ(Z80PlayerReadWord(p.get(), kResults), c->stack - 2);
      EXPECT_EQ(Z80PlayerReadWord(p.get(), kResults + 2), c->returnAddress);
      EXPECT_EQ(z80ex_get_reg(p->cpu, regSP), c->stack);
      for (int i = 0; i < c->stubLength; ++i) {
        EXPECT_EQ(p->memory[c->returnAddress + i], c->stub[i]) << i;
      }
    }
  }
  // NEZplug: reaching 0xF37C is not enough, the CPU has to halt there.
  const Bytes overwrite = {
      0x3E, 0x00,        // LD A,0 (NOP)
      0x32, 0x7C, 0xF3,  // LD (F37Ch),A
      0xC9,              // RET: runs the NOP, then JR -2 for ever
  };
  Z80PlayerPtr p = Z80PlayerCreate(MakeKscc(overwrite), kZ80Nezplug);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(Z80PlayerInit(p.get(), 1000));
  EXPECT_EQ(p->steps, 1000);
}

TEST(Z80PlayerTest, ArrivalsAndStepsCountWholeInstructions) {
  const Bytes code = {
      0x01, 0x01, 0x00,  // E000  LD BC,1
      0x21, 0x00, 0xE1,  // E003  LD HL,E100h
      0x11, 0x00, 0xE2,  // E006  LD DE,E200h
      0xED, 0xB0,        // E009  LDIR: a prefix, then E00A inside it
      0xC9,              // E00B  RET
  };
  Z80PlayerPtr p = Z80PlayerCreate(MakeKscc(code));
  ASSERT_NE(p, nullptr);
  p->watched = {0xE009, 0xE00A, 0xE00B};
  ASSERT_TRUE(Z80PlayerInit(p.get()));
  EXPECT_EQ(p->arrivals, (std::vector<std::uint16_t>{0xE009, 0xE00B}));
  EXPECT_EQ(p->steps, 5);
  EXPECT_EQ(p->memoryWrites, std::vector<std::uint16_t>{0xE200});
}

TEST(Z80PlayerTest, ReturnNeedsTheCallersStack) {
  // Reaches the sentinel with the player's return address still stacked.
  const Bytes code = {0x21, kZ80Sentinel & 0xFF, kZ80Sentinel >> 8,  // LD HL,sentinel
                      0xE5,                                          // PUSH HL
                      0xC9};                                         // RET
  Z80PlayerPtr p = Z80PlayerCreate(MakeKscc(code));
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(Z80PlayerInit(p.get()));
  // An endless loop ends at the step limit.
  Z80PlayerPtr loop = Z80PlayerCreate(MakeKscc({0x18, 0xFE}));  // JR $
  ASSERT_NE(loop, nullptr);
  EXPECT_FALSE(Z80PlayerCall(loop.get(), kLoad, kZ80PlayerStack, 1000));
  EXPECT_EQ(loop->steps, 1000);
}

TEST(Z80PlayerTest, RefusesWhatItCannotPlay) {
  Bytes kscc = MakeKscc({0xC9});
  Bytes bad_magic = kscc;
  bad_magic[3] = 'X';
  Bytes small_banks = kscc;
  small_banks[13] |= kKssEightKilobyteBanks;
  Bytes kssx_short = {'K', 'S', 'S', 'X'};
  kssx_short.resize(kKssBaseHeaderSize, 0);
  kssx_short[kKssExtraSizeField] = 0x10;  // the extra header is missing
  Bytes truncated(kscc.begin(), kscc.begin() + kKssBaseHeaderSize - 1);
  const Bytes* cases[] = {&bad_magic, &small_banks, &kssx_short, &truncated};
  for (const Bytes* c : cases) EXPECT_EQ(Z80PlayerCreate(*c), nullptr);
  EXPECT_NE(Z80PlayerCreate(kscc), nullptr);
}

}  // namespace
