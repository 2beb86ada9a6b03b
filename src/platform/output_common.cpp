// SPDX-License-Identifier: MIT
// What the outputs of every system share: a fresh start.
#include "platform/output.h"

namespace platform {

void StartOutput(const std::string& final_path, PendingOutput* out) {
  // Comes first, while handle, folder and tempName still tell what to close and remove; on POSIX
  // it also resets those three, so they are not cleared below.
  AbandonOutput(out);
  out->finalPath = final_path;
  out->finalName.clear();
  out->existing = FileIdentity();
  out->identity = FileIdentity();
  out->mayReplace = nullptr;
  out->unnamed = false;
  out->replacing = false;
  out->failed = false;
}

}  // namespace platform
