// The parts of the platform layer that every system shares: the lead-byte
// set that locale selection fills, the white-space class and the form of
// temporary names.
#include "platform/platform.h"

#include <cctype>

namespace platform {

namespace {
bool g_lead_bytes[256] = {};
}  // namespace

bool IsLeadByte(unsigned char byte) { return g_lead_bytes[byte]; }

void SetLeadBytes(const std::vector<bool>& lead_bytes) {
  for (std::size_t i = 0; i < 256; ++i) g_lead_bytes[i] = i < lead_bytes.size() && lead_bytes[i];
}

std::string TemporaryOutputName(std::uint64_t random_bits) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name = ".ksspack-";
  for (int i = 0; i < 12; ++i) {
    name += kDigits[random_bits % 36];
    random_bits /= 36;
  }
  return name + ".tmp";
}

bool IsSpace(unsigned char byte) { return byte < 0x80 && std::isspace(byte) != 0; }

}  // namespace platform
