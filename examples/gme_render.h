// SPDX-License-Identifier: MIT
// Plays a KSS file in libgme, the KSS player of the tests and of the demo's
// render tool, and hands back the sound as mono 16-bit samples.
#ifndef KSSPACK_EXAMPLES_GME_RENDER_H_
#define KSSPACK_EXAMPLES_GME_RENDER_H_

#include <string>
#include <vector>

struct GmeRender {
  std::vector<short> samples;  // mono: the left channel (the PSG is mono)
  std::string warning;         // libgme's warning about the file, if any
  std::string error;           // why nothing was rendered, if so
};

// The first `seconds` of track 0 of the KSS file at `path`, at `rate`
// samples a second, from the moment the init routine is called: leading
// silence is kept (libgme would skip it otherwise). Returns false with
// `error` set when libgme cannot open or play the file.
bool RenderKss(const std::string& path, int rate, double seconds, GmeRender* out);

// Writes `samples` as a mono 16-bit PCM WAV file. Returns false when the
// file cannot be written in full.
bool WriteWav(const std::string& path, const std::vector<short>& samples, int rate);

#endif  // KSSPACK_EXAMPLES_GME_RENDER_H_
