// SPDX-License-Identifier: MIT
// ksspack_render: plays a KSS file in libgme and writes the sound as a
// mono WAV file, so that a converted song can be heard without a KSS
// player.   Usage: ksspack_render FILE.KSS OUT.WAV [SECONDS]
#include <cstdio>
#include <cstdlib>

#include "gme_render.h"

namespace {
constexpr int kRate = 44100;
constexpr double kDefaultSeconds = 10.0;
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: ksspack_render FILE.KSS OUT.WAV [SECONDS]\n");
    return 2;
  }
  double seconds = argc == 4 ? std::atof(argv[3]) : kDefaultSeconds;
  if (!(seconds > 0.0 && seconds <= 3600.0)) {
    std::fprintf(stderr, "ksspack_render: seconds must be above 0 and at most 3600\n");
    return 2;
  }
  GmeRender render;
  if (!RenderKss(argv[1], kRate, seconds, &render)) {
    std::fprintf(stderr, "ksspack_render: %s: %s\n", argv[1], render.error.c_str());
    return 1;
  }
  if (!render.warning.empty()) {
    std::fprintf(stderr, "ksspack_render: %s: %s\n", argv[1], render.warning.c_str());
  }
  if (!WriteWav(argv[2], render.samples, kRate)) {
    std::fprintf(stderr, "ksspack_render: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
