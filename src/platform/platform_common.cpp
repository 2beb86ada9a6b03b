// The parts of the platform layer that every system shares: the separator
// and lead-byte sets that path operations read, the white-space class and
// the form of temporary names.
#include "platform/platform.h"

#include <cctype>

namespace platform {

namespace {
bool g_lead_bytes[256] = {};
// Replaced separators, used instead of the system's own while set.
bool g_separators[256] = {};
bool g_separators_replaced = false;
}  // namespace

bool IsSeparator(unsigned char byte) {
  if (g_separators_replaced) return g_separators[byte];
  for (const char* p = SystemSeparators(); *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) == byte) return true;
  }
  return false;
}

void SetSeparators(const char* separators) {
  for (bool& separator : g_separators) separator = false;
  g_separators_replaced = separators != nullptr;
  if (separators == nullptr) return;
  for (const char* p = separators; *p != '\0'; ++p) {
    g_separators[static_cast<unsigned char>(*p)] = true;
  }
}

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
