// SPDX-License-Identifier: MIT
// What the outputs of every system share: the ownership of an output, the
// temporary names and the writing of the bytes.
#include "platform/output.h"

#include <utility>

namespace platform {

std::string TemporaryOutputName(std::uint64_t bits) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name = ".ksspack-";
  for (int i = 0; i < 12; ++i) {
    name += kDigits[bits % 36];
    bits /= 36;
  }
  return name + ".tmp";
}

PendingOutput::~PendingOutput() { AbandonOutput(this); }

PendingOutput::PendingOutput(PendingOutput&& other) noexcept { *this = std::move(other); }

// The file, its folder and its name go to the new owner alone.
PendingOutput& PendingOutput::operator=(PendingOutput&& other) noexcept {
  if (this == &other) return *this;
  AbandonOutput(this);
  finalPath = std::move(other.finalPath);
  folder = std::exchange(other.folder, kNoHandle);
  finalName = std::move(other.finalName);
  tempName = std::exchange(other.tempName, std::string());
  handle = std::exchange(other.handle, kNoHandle);
  existing = other.existing;
  identity = other.identity;
  mayReplace = std::move(other.mayReplace);
  unnamed = std::exchange(other.unnamed, false);
  replacing = other.replacing;
  failed = other.failed;
  return *this;
}

}  // namespace platform
