// An emulated KSS player for the tests, on libz80ex: it runs a KSS file's
// Z80 code the way a player does and records what the code does.
//
// Memory: 64 KB of RAM, all zero at the start, with the file's initial
// data placed at its load address. Page 2 (0x8000-0xBFFF) shows the 16 KB
// segment last written to port 0xFE; before the first such write it shows
// the plain RAM underneath. The file's banks are read-only segments read
// from the file (zeros past its end); every other segment number is RAM of
// its own, zero at the start. Only 16 KB banks are supported.
//
// Calls: a routine is called the way a player calls init and play: SP =
// 0xF380, the sentinel return address kZ80Sentinel pushed (so it stands at
// 0xF37E-0xF37F), PC at the routine. Routines meant for the driver (the
// BDOS entry at 0xF37D among them) are called on a stack of the test's
// choice instead, as a driver would call them. The CPU runs until PC reaches the
// sentinel at an instruction boundary, or until the step limit. No
// interrupts are raised; registers and flags stay as the previous call
// left them unless the test sets them (z80ex_set_reg on `cpu`).
//
// Records: every port write (port masked to 8 bits), every memory write
// the CPU makes, and every arrival of PC at a watched address.
#ifndef KSSPACK_TESTS_Z80_PLAYER_H_
#define KSSPACK_TESTS_Z80_PLAYER_H_

#include <z80ex/z80ex.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

constexpr int kZ80MemorySize = 65536;
constexpr int kZ80SegmentSize = 16384;
constexpr int kZ80SegmentCount = 256;
constexpr std::uint16_t kZ80Page2 = 0x8000;
constexpr std::uint8_t kZ80SegmentPort = 0xFE;
constexpr std::uint16_t kZ80PlayerStack = 0xF380;  // SP before the sentinel is pushed
constexpr std::uint16_t kZ80Sentinel = 0xFFF0;     // return address of every call
constexpr long kZ80DefaultStepLimit = 2000000;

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

struct Z80PortWrite {
  std::uint8_t port;
  std::uint8_t value;
};

struct Z80Segment {
  std::vector<unsigned char> bytes;  // kZ80SegmentSize once used
  bool read_only = false;            // a bank of the file
};

struct Z80Player {
  Z80EX_CONTEXT* cpu = nullptr;
  std::vector<unsigned char> memory = std::vector<unsigned char>(kZ80MemorySize);
  Z80Segment segments[kZ80SegmentCount];
  int page2_segment = -1;  // -1: plain RAM, no port write yet
  std::uint16_t init_address = 0;
  std::uint16_t play_address = 0;

  std::vector<Z80PortWrite> port_writes;
  std::vector<std::uint16_t> memory_writes;  // addresses, in order
  std::vector<std::uint16_t> watched;        // addresses to record arrivals at
  std::vector<std::uint16_t> arrivals;       // watched addresses reached, in order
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

// A player loaded with the KSS file `kss`; null when its header is not
// KSCC or KSSX with 16 KB banks, or the file is shorter than the header.
Z80PlayerPtr Z80PlayerCreate(const std::vector<unsigned char>& kss);

// Calls `address` with the sentinel pushed below `stack`. Returns true when
// the routine came back to the sentinel with SP at `stack` again, that is
// by a return on the stack it was called with; false otherwise (step limit
// reached, or the sentinel reached on some other stack).
bool Z80PlayerCall(Z80Player* player, std::uint16_t address,
                   std::uint16_t stack = kZ80PlayerStack,
                   long step_limit = kZ80DefaultStepLimit);
// The header's init and play addresses.
bool Z80PlayerInit(Z80Player* player);
bool Z80PlayerPlay(Z80Player* player);

// Memory as the CPU sees it now (page 2 through the selected segment).
// Writes from the test are not recorded and reach read-only banks too.
std::uint8_t Z80PlayerRead(const Z80Player* player, std::uint16_t address);
void Z80PlayerWrite(Z80Player* player, std::uint16_t address, std::uint8_t value);
std::uint16_t Z80PlayerReadWord(const Z80Player* player, std::uint16_t address);

// The 16 KB of segment `number`, whether it shows in page 2 or not.
const unsigned char* Z80PlayerSegment(Z80Player* player, int number);

#endif  // KSSPACK_TESTS_Z80_PLAYER_H_
