// SPDX-License-Identifier: MIT
// Little-endian 16-bit words, as the Z80 reads them: the one byte order of
// the driver image, the KSS header and the boot image, on any host CPU.
#ifndef KSSPACK_PORTABLE_BYTE_ORDER_H_
#define KSSPACK_PORTABLE_BYTE_ORDER_H_

#include <cstdint>

namespace platform {

inline void PutWordLE(unsigned char* at, std::uint32_t value) {
  at[0] = static_cast<unsigned char>(value & 0xFF);
  at[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

inline int ReadWordLE(const unsigned char* at) { return at[0] + 256 * at[1]; }

}  // namespace platform

#endif  // KSSPACK_PORTABLE_BYTE_ORDER_H_
