// SPDX-License-Identifier: MIT
// What the inputs of every system share: the ownership of an open file.
#include "platform/input.h"

namespace platform {

InputFile::~InputFile() { CloseInput(this); }

InputFile::InputFile(InputFile&& other) noexcept
    : handle(other.handle), identity(other.identity), stamp(other.stamp) {
  other.handle = kNoHandle;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    CloseInput(this);
    handle = other.handle;
    identity = other.identity;
    stamp = other.stamp;
    other.handle = kNoHandle;
  }
  return *this;
}

}  // namespace platform
