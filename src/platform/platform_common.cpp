// The parts of the platform layer that every system shares: the lead-byte
// set that locale selection fills, and the white-space class.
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

bool IsSpace(unsigned char byte) { return byte < 0x80 && std::isspace(byte) != 0; }

}  // namespace platform
