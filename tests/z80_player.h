// SPDX-License-Identifier: MIT
// An emulated KSS player for the tests, on libz80ex: it runs a KSS file's
// Z80 code the way a player does and records what the code does.
//
// Memory: 64 KB of RAM, all zero at the start, with the file's initial
// data placed at its load address. Page 2 (0x8000-0xBFFF) shows the 16 KB
// segment last written to port 0xFE; before the first such write it shows
// the plain RAM underneath. The file's banks are read-only segments read
// from the file (zeros past its end). Every other segment number is, as
// the player's convention says, either RAM of its own, zero at the start
// (as on an MSX with a memory mapper), or the plain RAM underneath page 2,
// one RAM for them all (as libgme maps it). Only 16 KB banks are supported.
//
// Calls: init and play are called the way the player's convention says
// (Z80Convention: the stack, the return address pushed, code placed at
// that address, and what ends the call). Routines meant for the driver
// (the BDOS entry at 0xF37D among them) are called on a stack of the
// test's choice instead, as a driver would call them, with the sentinel
// kZ80Sentinel as the return address; such a call ends when PC reaches
// the sentinel at an instruction boundary. Every call ends at the step
// limit too. No interrupts are raised; registers and flags stay as the
// previous call left them unless the test sets them (z80ex_set_reg on
// `cpu`).
//
// Records: every port write (port masked to 8 bits), every memory write
// the CPU makes, and every arrival of PC at a watched address.
#ifndef KSSPACK_TESTS_Z80_PLAYER_H_
#define KSSPACK_TESTS_Z80_PLAYER_H_

#include <z80ex/z80ex.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <vector>

constexpr int kZ80MemorySize = 65536;
constexpr int kZ80SegmentSize = 16384;
constexpr int kZ80SegmentCount = 256;
constexpr std::uint16_t kZ80Page2 = 0x8000;
constexpr std::uint8_t kZ80SegmentPort = 0xFE;
constexpr std::uint16_t kZ80PlayerStack = 0xF380;  // libgme's SP before its return address
constexpr std::uint16_t kZ80Sentinel = 0xFFF0;     // return address of the test's calls
constexpr long kZ80DefaultStepLimit = 2000000;

// How a player calls init and play, and how it maps page 2. One row per
// player family; the playback tests run for every row.
enum class Z80CallEnd {
  kReturn,  // PC reaches the return address at an instruction boundary
  kHalt,    // the CPU halts at the return address
};
enum class Z80Segments {
  kApart,   // every segment that is no bank of the file is RAM of its own
  kShared,  // they all show the plain RAM underneath page 2
};
constexpr int kZ80StubMaxLength = 4;
struct Z80Convention {
  const char* name;
  std::uint16_t stack;                    // SP before the return address is pushed
  std::uint16_t returnAddress;            // pushed before init and every play call
  unsigned char stub[kZ80StubMaxLength];  // written at the return address
  int stubLength;                         // before every call
  Z80CallEnd end;
  Z80Segments segments;
};

// libgme (Game_Music_Emu): SP = 0xF380, a return address that is never
// run, play calls likewise; one RAM for the segments outside the file.
constexpr Z80Convention kZ80Libgme = {"libgme", kZ80PlayerStack,     kZ80Sentinel,        {},
                                      0,        Z80CallEnd::kReturn, Z80Segments::kShared};
// NEZplug: HALT; JR -2; 0 at 0xF37C-0xF37F, 0xF37C pushed (SP = 0xF37A);
// a call is done when the CPU halts there.
constexpr std::uint16_t kZ80NezplugStub = 0xF37C;
constexpr Z80Convention kZ80Nezplug = {
    "NEZplug", kZ80NezplugStub,   kZ80NezplugStub,    {0x76, 0x18, 0xFE, 0x00},
    4,         Z80CallEnd::kHalt, Z80Segments::kApart};
// A player whose stack lies well below the system area.
constexpr Z80Convention kZ80LowStack = {
    "low stack", 0xE000, kZ80Sentinel, {}, 0, Z80CallEnd::kReturn, Z80Segments::kApart};
// The default: libgme's calls on an MSX with a memory mapper, where
// segments 0 and 3 are apart.
constexpr Z80Convention kZ80MapperDefault = {"mapper", kZ80PlayerStack,     kZ80Sentinel,       {},
                                             0,        Z80CallEnd::kReturn, Z80Segments::kApart};

// KSS header fields the player uses (KSCC: 16-byte header; KSSX: 16 bytes
// plus the extra header whose size stands at offset 14).
constexpr int kKssMagicLength = 4;
constexpr int kKssLoadAddressField = 4;
constexpr int kKssInitialLengthField = 6;
constexpr int kKssInitAddressField = 8;
constexpr int kKssPlayAddressField = 10;
constexpr int kKssFirstBankField = 12;
constexpr int kKssBankCountField = 13;
constexpr int kKssExtraSizeField = 14;
constexpr int kKssBaseHeaderSize = 16;
constexpr unsigned char kKssEightKilobyteBanks = 0x80;  // bank count bit 7

// Test names and messages show a convention by its name.
void PrintTo(const Z80Convention* convention, std::ostream* out);

struct Z80PortWrite {
  std::uint8_t port;
  std::uint8_t value;
};

struct Z80Segment {
  std::vector<unsigned char> bytes;  // kZ80SegmentSize once used
  bool readOnly = false;             // a bank of the file
};

struct Z80Player {
  Z80EX_CONTEXT* cpu = nullptr;
  Z80Convention convention = kZ80MapperDefault;
  std::vector<unsigned char> memory = std::vector<unsigned char>(kZ80MemorySize);
  Z80Segment segments[kZ80SegmentCount];
  int page2_segment = -1;  // -1: plain RAM, no port write yet
  std::uint16_t initAddress = 0;
  std::uint16_t playAddress = 0;

  std::vector<Z80PortWrite> portWrites;
  std::vector<std::uint16_t> memoryWrites;  // addresses, in order
  std::vector<std::uint16_t> watched;       // addresses to record arrivals at
  std::vector<std::uint16_t> arrivals;      // watched addresses reached, in order
  // Called at each arrival at a watched address, before that instruction
  // runs; may inspect or change anything.
  std::function<void(Z80Player*, std::uint16_t)> on_arrival;
  long steps = 0;  // instructions run by the last call
};

void Z80PlayerDestroy(Z80Player* player);
struct Z80PlayerDeleter {
  void operator()(Z80Player* player) const { Z80PlayerDestroy(player); }
};
using Z80PlayerPtr = std::unique_ptr<Z80Player, Z80PlayerDeleter>;

// A player loaded with the KSS file `kss`, calling it by `convention`;
// null when its header is not KSCC or KSSX with 16 KB banks, or the file
// is shorter than the header.
Z80PlayerPtr Z80PlayerCreate(const std::vector<unsigned char>& kss,
                             const Z80Convention& convention = kZ80MapperDefault);

// Calls `address` with the sentinel pushed below `stack`. Returns true when
// the routine came back to the sentinel with SP at `stack` again, that is
// by a return on the stack it was called with; false otherwise (step limit
// reached, or the sentinel reached on some other stack).
bool Z80PlayerCall(Z80Player* player, std::uint16_t address, std::uint16_t stack = kZ80PlayerStack,
                   long step_limit = kZ80DefaultStepLimit);
// The header's init and play addresses, called as the player's convention
// says. True when the call ended the convention's way with SP back at the
// convention's stack; false otherwise (step limit reached, or the end
// reached on some other stack).
bool Z80PlayerInit(Z80Player* player, long step_limit = kZ80DefaultStepLimit);
bool Z80PlayerPlay(Z80Player* player, long step_limit = kZ80DefaultStepLimit);

// Memory as the CPU sees it now (page 2 through the selected segment).
// Writes from the test are not recorded and reach read-only banks too.
std::uint8_t Z80PlayerRead(const Z80Player* player, std::uint16_t address);
void Z80PlayerWrite(Z80Player* player, std::uint16_t address, std::uint8_t value);
std::uint16_t Z80PlayerReadWord(const Z80Player* player, std::uint16_t address);

// The 16 KB of segment `number`, whether it shows in page 2 or not (the
// plain RAM underneath page 2 for a shared segment).
const unsigned char* Z80PlayerSegment(Z80Player* player, int number);

#endif  // KSSPACK_TESTS_Z80_PLAYER_H_
