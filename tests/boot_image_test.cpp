// SPDX-License-Identifier: MIT
// The boot image at work: KSS files made by the conversion itself, from
// small stub drivers, run on the emulated player of z80_player.h.
#include "kss/boot_image.h"

#include <gme/gme.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "conversion_support.h"
#include "convert/convert_song.h"
#include "driver/driver_image.h"
#include "kss/kss_template.h"
#include "platform/process.h"
#include "test_files.h"
#include "z80_player.h"

namespace {

// Z80 addresses the boot image serves or uses.
constexpr std::uint16_t kCalslt = 0x001C;
constexpr std::uint16_t kDcompr = 0x0020;
constexpr std::uint16_t kCallf = 0x0030;
constexpr std::uint16_t kChgcpu = 0x0180;
constexpr std::uint16_t kGetcpu = 0x0183;
constexpr std::uint16_t kSegmentCounter = kBootLoadAddress + kBootSegmentCounter;
constexpr int kParamsLength = 31;
constexpr std::uint16_t kBounce = 0xC000;
constexpr int kBounceLength = 4096;
constexpr int kHookLength = 5;

// The stack the tests call the driver's services on: the player's own
// (0xF380) would put the return address over the BDOS jump.
constexpr std::uint16_t kDriverStack = 0xF000;

constexpr std::uint8_t kFlagCarry = 0x01;
constexpr std::uint8_t kFlagZero = 0x40;

// A KSS file as the conversion writes it, from a driver file whose entries
// hold the given code (each a lone RET unless replaced).
struct KssSpec {
  DriverSpec driver;
  Bytes play_code = {kZ80Return};
  Bytes song_load_code = {kZ80Return};
  Bytes kit_load_code = {kZ80Return};
  bool with_kit = true;
  std::int32_t device = 1;
  SongSpec song = {20000, 0x01, "BOOT TEST", "ROCK", 5};
  unsigned kit_seed = 9;
};

void PutCode(Bytes* driver_file, const DriverSpec& spec, std::uint16_t address, const Bytes& code) {
  std::size_t at = static_cast<std::size_t>(spec.prefix) + (address - kDriverLoadAddress);
  std::copy(code.begin(), code.end(), driver_file->begin() + static_cast<std::ptrdiff_t>(at));
}

// The driver, the song and (with_kit) its kit written to a fresh folder,
// the driver loaded and the song converted there as the program does; the
// KSS file's bytes, empty when the conversion made none.
Bytes MakeKss(const KssSpec& spec) {
  TempFolder folder;
  Bytes driver_file = MakeDriver(spec.driver);
  PutCode(&driver_file, spec.driver, spec.driver.play, spec.play_code);
  PutCode(&driver_file, spec.driver, spec.driver.songLoad, spec.song_load_code);
  PutCode(&driver_file, spec.driver, spec.driver.kitLoad, spec.kit_load_code);
  EXPECT_TRUE(WriteBytes(folder / "MBDRV.BIN", driver_file));
  EXPECT_TRUE(WriteBytes(folder / "SONG.MBM", MakeSong(spec.song)));
  if (spec.with_kit) {
    EXPECT_TRUE(WriteBytes(folder / (spec.song.kitNameField + ".MBK"),
                           MakeKit(kKitMinimumSize, spec.kit_seed)));
  }
  platform::FolderIndex folders;
  auto driver = std::make_unique<DriverImage>();
  if (!LoadDriver(folder / "MBDRV.BIN", &folders, driver.get())) {
    ADD_FAILURE() << "the stub driver does not load";
    return Bytes();
  }
  return ConvertAsTheProgram(folder / "SONG.MBM", spec.device, Timing::kNtsc, driver.get(),
                             nullptr);
}

Z80PlayerPtr MakePlayer(const KssSpec& spec) {
  Z80PlayerPtr player = Z80PlayerCreate(MakeKss(spec));
  EXPECT_NE(player, nullptr);
  return player;
}

// A player that has run init with the default stub driver.
Z80PlayerPtr InitializedPlayer() {
  Z80PlayerPtr player = MakePlayer(KssSpec());
  EXPECT_TRUE(Z80PlayerInit(player.get()));
  player->portWrites.clear();
  player->memoryWrites.clear();
  return player;
}

// Every register pair, to show what a routine keeps.
struct Registers {
  Z80EX_WORD af, bc, de, hl, ix, iy, af_, bc_, de_, hl_;
};
bool operator==(const Registers& a, const Registers& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

Registers GetRegisters(Z80EX_CONTEXT* cpu) {
  return {z80ex_get_reg(cpu, regAF),  z80ex_get_reg(cpu, regBC),  z80ex_get_reg(cpu, regDE),
          z80ex_get_reg(cpu, regHL),  z80ex_get_reg(cpu, regIX),  z80ex_get_reg(cpu, regIY),
          z80ex_get_reg(cpu, regAF_), z80ex_get_reg(cpu, regBC_), z80ex_get_reg(cpu, regDE_),
          z80ex_get_reg(cpu, regHL_)};
}

void SetRegisters(Z80EX_CONTEXT* cpu, const Registers& r) {
  const std::pair<Z80_REG_T, Z80EX_WORD> values[] = {
      {regAF, r.af}, {regBC, r.bc},   {regDE, r.de},   {regHL, r.hl},   {regIX, r.ix},
      {regIY, r.iy}, {regAF_, r.af_}, {regBC_, r.bc_}, {regDE_, r.de_}, {regHL_, r.hl_}};
  for (const auto& v : values) z80ex_set_reg(cpu, v.first, v.second);
}

const Registers kDistinct = {0x5AD7, 0x1234, 0x5678, 0x9ABC, 0x1111,
                             0x2222, 0x3333, 0x4444, 0x5555, 0x6666};

std::uint8_t A(const Z80Player* p) { return z80ex_get_reg(p->cpu, regAF) >> 8; }
std::uint8_t F(const Z80Player* p) { return z80ex_get_reg(p->cpu, regAF) & 0xFF; }

// Whether a routine called on kDriverStack wrote nothing but its pushes.
bool OnlyStackWrites(const Z80Player* p) {
  for (std::uint16_t a : p->memoryWrites) {
    if (a >= kDriverStack - 2 || a < kDriverStack - 16) return false;
  }
  return true;
}

TEST(BootInitTest, LeavesTheStateTheDriverExpects) {
  KssSpec spec;
  Z80PlayerPtr p = MakePlayer(spec);
  // Whatever the player held there before: init must clear or overwrite it.
  for (int i = 0; i <= kParamsLength; ++i) p->memory[kParams + i] = 0xAA;
  for (int i = 0; i <= kHookLength; ++i) p->memory[kKssPlayAddress + i] = 0x77;
  ASSERT_TRUE(Z80PlayerInit(p.get()));

  EXPECT_EQ(z80ex_get_reg(p->cpu, regIFF1), 1);
  EXPECT_EQ(p->page2_segment, 3);
  EXPECT_EQ(z80ex_get_reg(p->cpu, regAF_), 0x0044);
  EXPECT_EQ(p->memory[kSegmentCounter], 3);

  unsigned char params[kParamsLength] = {1, 0, 3, 0x00, 0x80};  // device 1, segment 3, 0x8000
  EXPECT_EQ(0, std::memcmp(&p->memory[kParams], params, kParamsLength));
  EXPECT_EQ(p->memory[kParams + kParamsLength], 0xAA) << "one byte past the block";

  // The six jumps, written in this order, then the five RETs of H.TIMI.
  const std::uint16_t jumps[][2] = {{kCalslt, 0x3F1D}, {kDcompr, 0x3F05}, {kCallf, 0x3F1E},
                                    {kChgcpu, 0x3F1D}, {kGetcpu, 0x3F1C}, {kBdos, 0x3F0E}};
  std::vector<std::uint16_t> expected_order;
  for (const auto& j : jumps) {
    EXPECT_EQ(p->memory[j[0]], kZ80Jump) << std::hex << j[0];
    EXPECT_EQ(Z80PlayerReadWord(p.get(), j[0] + 1), j[1]) << std::hex << j[0];
    for (int i = 0; i < 3; ++i) expected_order.push_back(static_cast<std::uint16_t>(j[0] + i));
  }
  for (int i = 0; i < kHookLength; ++i) {
    EXPECT_EQ(p->memory[kKssPlayAddress + i], kZ80Return) << i;
    expected_order.push_back(static_cast<std::uint16_t>(kKssPlayAddress + i));
  }
  EXPECT_EQ(p->memory[kKssPlayAddress + kHookLength], 0x77) << "one byte past the hook";
  std::vector<std::uint16_t> order;
  for (std::uint16_t a : p->memoryWrites) {
    if (a < 0x0200 || (a >= kKssPlayAddress && a < kKssPlayAddress + kHookLength) ||
        (a >= kBdos && a < kBdos + 3)) {
      order.push_back(a);
    }
  }
  EXPECT_EQ(order, expected_order);

  // Song copy: all 16 KB of segment 6 in segment 0, the last piece still in
  // the bounce buffer.
  const unsigned char* song = Z80PlayerSegment(p.get(), 6);
  Bytes song_file = MakeSong(spec.song);
  ASSERT_EQ(0, std::memcmp(song, song_file.data(), kZ80SegmentSize)) << "bank 6 is the song";
  EXPECT_EQ(0, std::memcmp(Z80PlayerSegment(p.get(), 0), song, kZ80SegmentSize));
  EXPECT_EQ(
      0, std::memcmp(&p->memory[kBounce], song + kZ80SegmentSize - kBounceLength, kBounceLength));

  // The kit's first 56 bytes, from behind the driver image, in segment 3.
  Bytes kit = MakeKit(kKitBytesWritten, spec.kit_seed);
  const unsigned char* segment3 = Z80PlayerSegment(p.get(), 3);
  EXPECT_EQ(0, std::memcmp(segment3, kit.data(), kKitInitialDataBytes));
  EXPECT_EQ(segment3[kKitInitialDataBytes], 0) << "one byte past the kit's head";
}

TEST(BootInitTest, DeviceNumberIsTheDigitMaskedToTwoBits) {
  struct Case {
    std::int32_t device;
    int stored_digit;  // -1: as the setter left it
    std::uint8_t number;
  };
  const Case cases[] = {{0, -1, 0},  {1, -1, 1},   {2, -1, 2},   {3, -1, 2},
                        {-1, -1, 0}, {100, -1, 0}, {0, 0xFF, 3}, {0, '7', 3}};
  for (const Case& c : cases) {
    KssSpec spec;
    spec.device = c.device;
    Z80PlayerPtr p = MakePlayer(spec);
    if (c.stored_digit >= 0) {
      p->memory[kBootLoadAddress + kBootDeviceDigit] = static_cast<unsigned char>(c.stored_digit);
    }
    ASSERT_TRUE(Z80PlayerInit(p.get())) << c.device;
    EXPECT_EQ(p->memory[kParams], c.number) << c.device << " " << c.stored_digit;
  }
}

// What page 2, the segment counter, the parameter block and the interrupt
// state are when each driver entry is entered.
struct Arrival {
  std::uint16_t address;
  int page2;
  int counter;
  int iff1;
  bool kit_head_shown;    // the kit's 56 bytes at 0x8000
  bool song_in_segment0;  // segment 0 equal to segment 6
};

std::vector<Arrival> RunWatched(const KssSpec& spec) {
  Z80PlayerPtr p = MakePlayer(spec);
  p->watched = {kKitSlot,  spec.driver.kitLoad, kSongSlot, spec.driver.songLoad,
                kPlaySlot, spec.driver.play};
  Bytes kit = MakeKit(kKitBytesWritten, spec.kit_seed);
  std::vector<Arrival> arrivals;
  p->on_arrival = [&](Z80Player* q, std::uint16_t address) {
    bool head = true;
    for (int i = 0; i < kKitInitialDataBytes; ++i) {
      head = head && Z80PlayerRead(q, static_cast<std::uint16_t>(kZ80Page2 + i)) == kit[i];
    }
    bool copied = std::memcmp(Z80PlayerSegment(q, 0), Z80PlayerSegment(q, 6), kZ80SegmentSize) == 0;
    arrivals.push_back({address, q->page2_segment, q->memory[kSegmentCounter],
                        z80ex_get_reg(q->cpu, regIFF1), head, copied});
  };
  EXPECT_TRUE(Z80PlayerInit(p.get()));
  return arrivals;
}

void ExpectArrivals(const std::vector<Arrival>& got, const std::vector<Arrival>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].address, want[i].address) << i;
    EXPECT_EQ(got[i].page2, want[i].page2) << std::hex << got[i].address;
    EXPECT_EQ(got[i].counter, want[i].counter) << std::hex << got[i].address;
    EXPECT_EQ(got[i].iff1, want[i].iff1) << std::hex << got[i].address;
    EXPECT_EQ(got[i].kit_head_shown, want[i].kit_head_shown) << std::hex << got[i].address;
    EXPECT_EQ(got[i].song_in_segment0, want[i].song_in_segment0) << std::hex << got[i].address;
  }
}

// Kit load, song load and play start are called in that order, each with
// interrupts off; without a kit the kit slot returns at once (segment 3
// then holds what stands behind the driver image, zeros here); the
// segment is read back after each loader (LD A,n; LD (0DA02h),A; RET: each
// loader moves it on).
TEST(BootInitTest, ArrivalsAtEachDriverEntry) {
  const DriverSpec d;
  const Bytes ret = {kZ80Return};
  const Bytes kit_moves = {0x3E, 0x05, 0x32, 0x02, 0xDA, kZ80Return};
  const Bytes song_moves = {0x3E, 0x09, 0x32, 0x02, 0xDA, kZ80Return};
  struct Case {
    const char* what;
    bool with_kit;
    Bytes kit_load_code;
    Bytes song_load_code;
    std::vector<Arrival> want;
  };
  const Case cases[] = {
      {"in order",
       true,
       ret,
       ret,
       {{kKitSlot, 3, 3, 0, true, false},
        {d.kitLoad, 3, 3, 0, true, false},
        {kSongSlot, 0, 3, 0, false, true},
        {d.songLoad, 0, 3, 0, false, true},
        {kPlaySlot, 3, 3, 0, true, true},
        {d.play, 3, 3, 0, true, true}}},
      {"without a kit",
       false,
       ret,
       ret,
       {{kKitSlot, 3, 3, 0, false, false},
        {kSongSlot, 0, 3, 0, false, true},
        {d.songLoad, 0, 3, 0, false, true},
        {kPlaySlot, 3, 3, 0, false, true},
        {d.play, 3, 3, 0, false, true}}},
      {"segment read back after each loader",
       true,
       kit_moves,
       song_moves,
       {{kKitSlot, 3, 3, 0, true, false},
        {d.kitLoad, 3, 3, 0, true, false},
        {kSongSlot, 0, 5, 0, false, true},
        {d.songLoad, 0, 5, 0, false, true},
        {kPlaySlot, 9, 5, 0, false, true},
        {d.play, 9, 5, 0, false, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KssSpec spec;
    spec.with_kit = c.with_kit;
    spec.kit_load_code = c.kit_load_code;
    spec.song_load_code = c.song_load_code;
    ExpectArrivals(RunWatched(spec), c.want);
  }
}

TEST(BootBdosTest, RandomBlockReadSelectsTheNextSegment) {
  Z80PlayerPtr p = InitializedPlayer();
  struct Case {
    std::uint8_t counter_before;
    std::uint8_t selected;
    std::uint8_t counter_after;
  };
  // From the counter init leaves, 3, 4 and 5 in turn; then the wrap.
  const Case cases[] = {{3, 3, 4}, {4, 4, 5}, {5, 5, 6}, {0xFF, 0xFF, 0x00}};
  for (const Case& c : cases) {
    p->memory[kSegmentCounter] = c.counter_before;
    p->portWrites.clear();
    p->memoryWrites.clear();
    Registers in = kDistinct;
    in.bc = 0x4200 | kRandomBlockRead;
    SetRegisters(p->cpu, in);
    ASSERT_TRUE(Z80PlayerCall(p.get(), kBdos, kDriverStack));
    ASSERT_EQ(p->portWrites.size(), 1u);
    EXPECT_EQ(p->portWrites[0].port, kZ80SegmentPort);
    EXPECT_EQ(p->portWrites[0].value, c.selected);
    EXPECT_EQ(p->page2_segment, c.selected);
    EXPECT_EQ(p->memory[kSegmentCounter], c.counter_after);
    EXPECT_EQ(p->memoryWrites, std::vector<std::uint16_t>{kSegmentCounter});
    Registers out = GetRegisters(p->cpu);
    EXPECT_EQ(A(p.get()), 0);
    out.af = in.af;
    EXPECT_TRUE(out == in) << "BC, DE, HL (the record count), IX, IY kept";
  }
}

TEST(BootBdosTest, OtherFunctionsTouchNothing) {
  Z80PlayerPtr p = InitializedPlayer();
  const std::uint8_t functions[] = {0x00, 0x0F, 0x1A, 0x26, 0x28, 0xA7, 0xFF};
  for (std::uint8_t function : functions) {
    Registers in = kDistinct;
    in.af = 0x77C1;  // sign and carry set on entry
    in.bc = static_cast<Z80EX_WORD>(0x4200 | function);
    SetRegisters(p->cpu, in);
    ASSERT_TRUE(Z80PlayerCall(p.get(), kBdos, kDriverStack)) << int(function);
    EXPECT_TRUE(p->portWrites.empty()) << int(function);
    EXPECT_TRUE(p->memoryWrites.empty()) << int(function);
    EXPECT_EQ(p->memory[kSegmentCounter], 3);
    EXPECT_EQ(A(p.get()), 0);
    EXPECT_EQ(F(p.get()) & (kFlagZero | kFlagCarry), kFlagZero) << int(function);
    Registers out = GetRegisters(p->cpu);
    out.af = in.af;
    EXPECT_TRUE(out == in) << int(function);
  }
}

TEST(BootEntriesTest, DcomprComparesHlWithDe) {
  Z80PlayerPtr p = InitializedPlayer();
  struct Case {
    Z80EX_WORD hl, de;
    std::uint8_t flags_in;
    bool zero, carry;
  };
  const Case cases[] = {
      {0x0000, 0xFFFF, 0x00, false, true},         // lower
      {0x1234, 0x1234, kFlagCarry, true, false},   // equal, carry set on entry
      {0x0005, 0x0004, kFlagCarry, false, false},  // an entry carry must not count
      {0x8000, 0x7FFF, 0x00, false, false},        // higher, unsigned
  };
  for (const Case& c : cases) {
    Registers in = kDistinct;
    in.hl = c.hl;
    in.de = c.de;
    in.af = static_cast<Z80EX_WORD>(0x3C00 | c.flags_in);
    SetRegisters(p->cpu, in);
    p->memoryWrites.clear();
    ASSERT_TRUE(Z80PlayerCall(p.get(), kDcompr, kDriverStack));
    EXPECT_EQ((F(p.get()) & kFlagZero) != 0, c.zero) << std::hex << c.hl << " " << c.de;
    EXPECT_EQ((F(p.get()) & kFlagCarry) != 0, c.carry) << std::hex << c.hl << " " << c.de;
    Registers out = GetRegisters(p->cpu);
    EXPECT_EQ(A(p.get()), 0x3C);
    out.af = in.af;
    EXPECT_TRUE(out == in) << std::hex << c.hl << " " << c.de;
    EXPECT_TRUE(OnlyStackWrites(p.get()));
    EXPECT_TRUE(p->portWrites.empty());
  }
}

TEST(BootEntriesTest, GetcpuAnswersZeroCalsltAndChgcpuChangeNothing) {
  Z80PlayerPtr p = InitializedPlayer();
  Registers in = kDistinct;
  in.af = 0x55C1;
  SetRegisters(p->cpu, in);
  ASSERT_TRUE(Z80PlayerCall(p.get(), kGetcpu, kDriverStack));
  EXPECT_EQ(A(p.get()), 0);
  EXPECT_EQ(F(p.get()) & (kFlagZero | kFlagCarry), kFlagZero);
  Registers out = GetRegisters(p->cpu);
  out.af = in.af;
  EXPECT_TRUE(out == in);

  for (std::uint16_t entry : {kCalslt, kChgcpu}) {
    SetRegisters(p->cpu, in);
    ASSERT_TRUE(Z80PlayerCall(p.get(), entry, kDriverStack)) << std::hex << entry;
    EXPECT_TRUE(GetRegisters(p->cpu) == in) << std::hex << entry;
    EXPECT_EQ(p->steps, 2) << "the jump and the return, nothing called";
  }
  EXPECT_TRUE(p->portWrites.empty());
  EXPECT_TRUE(p->memoryWrites.empty());
}

// Play start hooks H.TIMI with a far call (RST 30h, slot, address, RET) to
// a routine that counts its runs and keeps the AF it was entered with.
constexpr std::uint16_t kPlayRoutine = 0x4180;
constexpr std::uint16_t kRuns = 0xE000;
constexpr std::uint16_t kEnteredAf = 0xE002;

KssSpec FarCallHookSpec() {
  KssSpec spec;
  const unsigned char hook[kHookLength] = {0xF7, 0x8F, kPlayRoutine & 0xFF, kPlayRoutine >> 8,
                                           kZ80Return};
  spec.play_code = {
      0x21,       0x10, 0x41,  // LD HL,4110h (the hook bytes below)
      0x11,       0x9F, 0xFD,  // LD DE,H.TIMI
      0x01,       0x05, 0x00,  // LD BC,5
      0xED,       0xB0,        // LDIR
      kZ80Return,              // RET
  };
  spec.play_code.resize(0x10, 0x00);
  spec.play_code.insert(spec.play_code.end(), hook, hook + kHookLength);
  EXPECT_EQ(spec.driver.play, 0x4100);
  Bytes routine = {
      0xF5,                    // PUSH AF
      0xE1,                    // POP HL
      0x22,       0x02, 0xE0,  // LD (E002h),HL
      0x21,       0x00, 0xE0,  // LD HL,E000h
      0x34,                    // INC (HL)
      kZ80Return,              // RET
  };
  spec.play_code.resize(kPlayRoutine - spec.driver.play, 0x00);
  spec.play_code.insert(spec.play_code.end(), routine.begin(), routine.end());
  return spec;
}

TEST(BootFarCallTest, HookRunsItsTargetOnEveryPlayCall) {
  Z80PlayerPtr p = MakePlayer(FarCallHookSpec());
  ASSERT_TRUE(Z80PlayerInit(p.get()));
  EXPECT_EQ(p->memory[kKssPlayAddress], 0xF7) << "the hook as play start left it";
  EXPECT_EQ(p->memory[kRuns], 0);
  const Z80EX_WORD entry_af[] = {0x5A81, 0x00FF, 0xC340};
  for (int play = 1; play <= 3; ++play) {
    z80ex_set_reg(p->cpu, regAF, entry_af[play - 1]);
    ASSERT_TRUE(Z80PlayerPlay(p.get())) << play;
    EXPECT_EQ(p->memory[kRuns], play);
    EXPECT_EQ(Z80PlayerReadWord(p.get(), kEnteredAf), entry_af[play - 1]) << play;
    EXPECT_EQ(p->memory[kKssPlayAddress + 1], kZ80Jump) << "slot byte";
  }
}

TEST(BootFarCallTest, CodeAfterTheInlineBytesIsSkipped) {
  Z80PlayerPtr p = InitializedPlayer();
  const unsigned char code[] = {
      0xF7,       0x00, 0x00, 0xE2,  // RST 30h; slot 0, address E200h
      0x3E,       0x55,              // LD A,55h
      0x32,       0x10, 0xE0,        // LD (E010h),A
      kZ80Return,                    // RET
  };
  std::memcpy(&p->memory[0xE100], code, sizeof code);
  p->memory[0xE200] = kZ80Return;
  ASSERT_TRUE(Z80PlayerCall(p.get(), 0xE100, kDriverStack));
  EXPECT_EQ(p->memory[0xE010], 0);
  EXPECT_NE(A(p.get()), 0x55);
  EXPECT_EQ(p->memory[0xE101], kZ80Jump);
}

TEST(BootGuardTest, ReturnsToThePlayerOnItsOwnStack) {
  Z80PlayerPtr p = MakePlayer(KssSpec());
  ASSERT_EQ(p->initAddress, kBootGuardAddress);
  // Z80PlayerInit checks the sentinel and SP back at 0xF380.
  ASSERT_TRUE(Z80PlayerInit(p.get()));
  EXPECT_EQ(z80ex_get_reg(p->cpu, regSP), kZ80PlayerStack);
  EXPECT_EQ(z80ex_get_reg(p->cpu, regIFF1), 1);
  // The BDOS jump now stands where the player's return address was.
  EXPECT_EQ(p->memory[kBdos], kZ80Jump);
  EXPECT_EQ(Z80PlayerReadWord(p.get(), kBdos + 1), 0x3F0E);
}

TEST(BootGuardTest, InitRunsOnTheLowerOfThePlayersStackAndTheBdosEntry) {
  struct Case {
    std::uint16_t player_stack;  // SP once the return address is taken off
    std::uint16_t init_stack;    // SP before the guard's CALL of init
  };
  const Case cases[] = {
      {0xFFFE, kBdos},
      {kZ80PlayerStack, kBdos},
      {kBdos + 1, kBdos},
      {kBdos, kBdos},
      {kBdos - 1, kBdos - 1},  // NEZplug: its HALT at 0xF37C stays above the
                               // stack
      {0xE000, 0xE000},
  };
  for (const Case& c : cases) {
    Z80PlayerPtr p = MakePlayer(KssSpec());
    p->watched = {kBootInitAddress};
    std::uint16_t entered_with = 0;
    p->on_arrival = [&](Z80Player* q, std::uint16_t) {
      entered_with = z80ex_get_reg(q->cpu, regSP);
    };
    ASSERT_TRUE(Z80PlayerCall(p.get(), kBootGuardAddress, c.player_stack))
        << std::hex << c.player_stack;
    EXPECT_EQ(entered_with, c.init_stack - 2) << std::hex << c.player_stack;
    EXPECT_EQ(z80ex_get_reg(p->cpu, regIFF1), 1);
  }
}

TEST(BootGuardTest, InitAloneReturnsOnAStackBelowTheBdosJump) {
  // The init routine by itself, on the stack the guard gives it: it must
  // return and leave interrupts enabled whoever calls it.
  Z80PlayerPtr p = MakePlayer(KssSpec());
  ASSERT_TRUE(Z80PlayerCall(p.get(), kBootInitAddress, kBdos));
  EXPECT_EQ(z80ex_get_reg(p->cpu, regIFF1), 1);
  EXPECT_EQ(p->page2_segment, 3);
}

TEST(BootGuardTest, InitEnteredDirectlyOnThePlayerStackIsLost) {
  Z80PlayerPtr p = MakePlayer(KssSpec());
  EXPECT_FALSE(Z80PlayerCall(p.get(), kBootInitAddress, kZ80PlayerStack, 1000000));
  EXPECT_EQ(Z80PlayerReadWord(p.get(), kZ80PlayerStack - 2), 0x3F0E)
      << "the return address overwritten by the BDOS jump";
}

// In a real player (Game_Music_Emu, Debian's libgme). Play start hooks
// H.TIMI with a jump to a routine that starts a PSG tone, so the file
// sounds only when init has returned and play calls follow.
KssSpec ToneOnPlaySpec() {
  KssSpec spec;
  spec.play_code = {
      0x3E,       kZ80Jump,        // LD A,0C3h
      0x32,       0x9F,     0xFD,  // LD (H.TIMI),A
      0x21,       0x80,     0x41,  // LD HL,4180h
      0x22,       0xA0,     0xFD,  // LD (H.TIMI+1),HL
      kZ80Return,                  // RET
  };
  spec.play_code.resize(kPlayRoutine - spec.driver.play, 0x00);
  // PSG register, value: tone A on, volume 15, period 0x0FE.
  const unsigned char psg[][2] = {{7, 0x3E}, {8, 0x0F}, {0, 0xFE}, {1, 0x00}};
  for (const auto& r : psg) {
    const unsigned char write[] = {0x3E, r[0], 0xD3, 0xA0,   // LD A,reg; OUT (0A0h),A
                                   0x3E, r[1], 0xD3, 0xA1};  // LD A,val; OUT (0A1h),A
    spec.play_code.insert(spec.play_code.end(), write, write + sizeof write);
  }
  spec.play_code.push_back(kZ80Return);
  return spec;
}

// The peak sample of the first half second.
int PeakInLibgme(const Bytes& kss) {
  constexpr int kRate = 44100;
  Music_Emu* emu = nullptr;
  EXPECT_EQ(gme_open_data(kss.data(), static_cast<long>(kss.size()), &emu, kRate), nullptr);
  if (emu == nullptr) return -1;
  gme_ignore_silence(emu, 1);
  EXPECT_EQ(gme_start_track(emu, 0), nullptr);
  std::vector<short> samples(kRate);  // stereo: half a second
  EXPECT_EQ(gme_play(emu, static_cast<int>(samples.size()), samples.data()), nullptr);
  gme_delete(emu);
  int peak = 0;
  for (short s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

TEST(BootLibgmeTest, PlaysThroughTheGuardAndNotWithoutIt) {
  Bytes guarded = MakeKss(ToneOnPlaySpec());
  Bytes unguarded = guarded;
  unguarded[kHeaderInitAddress] = kBootInitAddress & 0xFF;
  unguarded[kHeaderInitAddress + 1] = kBootInitAddress >> 8;
  EXPECT_GT(PeakInLibgme(guarded), 1000);
  EXPECT_EQ(PeakInLibgme(unguarded), 0) << "init lost its return address";
}

}  // namespace
