// SPDX-License-Identifier: MIT
// What the process pieces of every system share.
#include "platform/process.h"

#include <cctype>

namespace platform {

bool IsSpace(unsigned char byte) { return byte < 0x80 && std::isspace(byte) != 0; }

}  // namespace platform
