// SPDX-License-Identifier: MIT
// What the outputs of every system share: a fresh start.
#include "platform/output.h"

namespace platform {

void StartOutput(const std::string& final_path, OutputRun* run, PendingOutput* out) {
  AbandonOutput(out);
  out->finalPath = final_path;
  out->run = run;
  out->finalName.clear();
  out->existing = FileIdentity();
  out->identity = FileIdentity();
  out->nameTaken = false;
  out->unnamed = false;
  out->replacing = false;
  out->failed = false;
}

}  // namespace platform
