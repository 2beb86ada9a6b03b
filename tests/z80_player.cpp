// SPDX-License-Identifier: MIT
#include "z80_player.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace {

bool InPage2(std::uint16_t address) {
  return address >= kZ80Page2 && address < kZ80Page2 + kZ80SegmentSize;
}

Z80Segment& UsedSegment(Z80Player* player, int number) {
  Z80Segment& segment = player->segments[number & 0xFF];
  if (segment.bytes.empty()) segment.bytes.assign(kZ80SegmentSize, 0);
  return segment;
}

bool SharedRam(const Z80Player* player, int number) {
  return player->convention.segments == Z80Segments::kShared &&
         !player->segments[number & 0xFF].readOnly;
}

// The 16 KB of segment `number`: a bank of the file, RAM of its own, or
// the plain RAM underneath page 2 where the segments share it.
unsigned char* SegmentBytes(Z80Player* player, int number) {
  if (SharedRam(player, number)) return &player->memory[kZ80Page2];
  return UsedSegment(player, number).bytes.data();
}

// The byte the CPU sees at `address`; page 2 through the selected segment.
unsigned char* Cell(Z80Player* player, std::uint16_t address) {
  if (InPage2(address) && player->page2_segment >= 0) {
    return &SegmentBytes(player, player->page2_segment)[address - kZ80Page2];
  }
  return &player->memory[address];
}

Z80EX_BYTE MemRead(Z80EX_CONTEXT*, Z80EX_WORD address, int, void* user) {
  return *Cell(static_cast<Z80Player*>(user), address);
}

void MemWrite(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* user) {
  Z80Player* player = static_cast<Z80Player*>(user);
  player->memoryWrites.push_back(address);
  if (InPage2(address) && player->page2_segment >= 0 &&
      player->segments[player->page2_segment].readOnly) {
    return;  // a bank of the file: ROM
  }
  *Cell(player, address) = value;
}

Z80EX_BYTE PortRead(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }

void PortWrite(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value, void* user) {
  Z80Player* player = static_cast<Z80Player*>(user);
  std::uint8_t low = static_cast<std::uint8_t>(port & 0xFF);  // z80ex passes B in the high byte
  player->portWrites.push_back({low, value});
  if (low == kZ80SegmentPort) player->page2_segment = value;
}

Z80EX_BYTE IntRead(Z80EX_CONTEXT*, void*) { return 0xFF; }

std::uint16_t Word(const std::vector<unsigned char>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

void PrintTo(const Z80Convention* convention, std::ostream* out) { *out << convention->name; }

void Z80PlayerDestroy(Z80Player* player) {
  if (player == nullptr) return;
  if (player->cpu != nullptr) z80ex_destroy(player->cpu);
  delete player;
}

Z80PlayerPtr Z80PlayerCreate(const std::vector<unsigned char>& kss,
                             const Z80Convention& convention) {
  if (kss.size() < static_cast<std::size_t>(kKssBaseHeaderSize)) return nullptr;
  std::size_t header_size = kKssBaseHeaderSize;
  if (std::memcmp(kss.data(), "KSSX", kKssMagicLength) == 0) {
    header_size += kss[kKssExtraSizeField];
  } else if (std::memcmp(kss.data(), "KSCC", kKssMagicLength) != 0) {
    return nullptr;
  }
  if (kss[kKssBankCountField] & kKssEightKilobyteBanks) return nullptr;
  if (kss.size() < header_size) return nullptr;

  Z80PlayerPtr player(new Z80Player);
  player->convention = convention;
  player->initAddress = Word(kss, kKssInitAddressField);
  player->playAddress = Word(kss, kKssPlayAddressField);

  // Initial data at the load address, as much as the file holds.
  std::uint16_t load = Word(kss, kKssLoadAddressField);
  std::size_t length = Word(kss, kKssInitialLengthField);
  length = std::min(length, kss.size() - header_size);
  for (std::size_t i = 0; i < length; ++i) {
    player->memory[(load + i) & 0xFFFF] = kss[header_size + i];
  }

  // Banks follow the initial data, 16 KB each.
  std::size_t bank_data = header_size + Word(kss, kKssInitialLengthField);
  int first_bank = kss[kKssFirstBankField];
  int bank_count = kss[kKssBankCountField];
  for (int b = 0; b < bank_count && first_bank + b < kZ80SegmentCount; ++b) {
    Z80Segment& segment = UsedSegment(player.get(), first_bank + b);
    segment.readOnly = true;
    std::size_t from = bank_data + static_cast<std::size_t>(b) * kZ80SegmentSize;
    for (std::size_t i = 0; i < static_cast<std::size_t>(kZ80SegmentSize) && from + i < kss.size();
         ++i) {
      segment.bytes[i] = kss[from + i];
    }
  }

  Z80Player* p = player.get();
  p->cpu = z80ex_create(MemRead, p, MemWrite, p, PortRead, p, PortWrite, p, IntRead, p);
  if (p->cpu == nullptr) return nullptr;
  return player;
}

namespace {

// Runs from `address` with `return_address` pushed below `stack`, until
// the call ends the way `end` says (true when SP is back at `stack` then)
// or the step limit is reached (false).
bool Run(Z80Player* player, std::uint16_t address, std::uint16_t stack,
         std::uint16_t return_address, Z80CallEnd end, long step_limit) {
  std::uint16_t sp = stack;
  player->memory[--sp] = return_address >> 8;
  player->memory[--sp] = return_address & 0xFF;
  z80ex_set_reg(player->cpu, regSP, sp);
  z80ex_set_reg(player->cpu, regPC, address);
  player->steps = 0;

  bool at_boundary = true;
  while (player->steps < step_limit) {
    if (at_boundary) {
      std::uint16_t pc = z80ex_get_reg(player->cpu, regPC);
      // z80ex keeps PC at a HALT while the CPU is halted.
      bool ended = pc == return_address &&
                   (end == Z80CallEnd::kReturn || z80ex_doing_halt(player->cpu) != 0);
      if (ended) return z80ex_get_reg(player->cpu, regSP) == stack;
      if (std::find(player->watched.begin(), player->watched.end(), pc) != player->watched.end()) {
        player->arrivals.push_back(pc);
        if (player->on_arrival) player->on_arrival(player, pc);
      }
    }
    z80ex_step(player->cpu);
    // A prefix (CB, DD, ED, FD) is a step of its own: PC then points into
    // the middle of an instruction.
    at_boundary = z80ex_last_op_type(player->cpu) == 0;
    if (at_boundary) ++player->steps;
  }
  return false;
}

// A call of `address` as the player's convention makes it.
bool PlayerCall(Z80Player* player, std::uint16_t address, long step_limit) {
  const Z80Convention& c = player->convention;
  for (int i = 0; i < c.stubLength; ++i) {
    player->memory[static_cast<std::uint16_t>(c.returnAddress + i)] = c.stub[i];
  }
  return Run(player, address, c.stack, c.returnAddress, c.end, step_limit);
}

}  // namespace

bool Z80PlayerCall(Z80Player* player, std::uint16_t address, std::uint16_t stack, long step_limit) {
  return Run(player, address, stack, kZ80Sentinel, Z80CallEnd::kReturn, step_limit);
}

bool Z80PlayerInit(Z80Player* player, long step_limit) {
  return PlayerCall(player, player->initAddress, step_limit);
}

bool Z80PlayerPlay(Z80Player* player, long step_limit) {
  return PlayerCall(player, player->playAddress, step_limit);
}

std::uint8_t Z80PlayerRead(const Z80Player* player, std::uint16_t address) {
  if (InPage2(address) && player->page2_segment >= 0 && !SharedRam(player, player->page2_segment)) {
    const Z80Segment& segment = player->segments[player->page2_segment];
    return segment.bytes.empty() ? 0 : segment.bytes[address - kZ80Page2];
  }
  return player->memory[address];
}

void Z80PlayerWrite(Z80Player* player, std::uint16_t address, std::uint8_t value) {
  *Cell(player, address) = value;
}

std::uint16_t Z80PlayerReadWord(const Z80Player* player, std::uint16_t address) {
  return static_cast<std::uint16_t>(
      Z80PlayerRead(player, address) |
      (Z80PlayerRead(player, static_cast<std::uint16_t>(address + 1)) << 8));
}

const unsigned char* Z80PlayerSegment(Z80Player* player, int number) {
  return SegmentBytes(player, number);
}
