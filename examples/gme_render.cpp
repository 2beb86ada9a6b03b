// SPDX-License-Identifier: MIT
#include "gme_render.h"

#include <gme/gme.h>

#include <cstdio>

namespace {

constexpr int kChannels = 2;  // libgme always delivers stereo frames
constexpr int kChunkFrames = 4096;

// Writes the low `bytes` bytes of `value`, lowest first whatever the host's byte order: 0x1234
// with 2 bytes goes out as 34 12. Write errors stay in the stream's error flag, which WriteWav
// reads at the end.
void PutLE(std::FILE* file, unsigned value, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), file);
}

}  // namespace

bool RenderKss(const std::string& path, int rate, double seconds, GmeRender* out) {
  out->samples.clear();
  out->warning.clear();
  out->error.clear();
  Music_Emu* emu = nullptr;
  gme_err_t err = gme_open_file(path.c_str(), &emu, rate);
  if (err != nullptr) {
    out->error = err;
    return false;
  }
  if (const char* warning = gme_warning(emu)) out->warning = warning;
  // Must come before gme_start_track, which is where libgme skips leading silence.
  gme_ignore_silence(emu, 1);
  err = gme_start_track(emu, 0);
  long frames = static_cast<long>(seconds * rate);
  short chunk[kChunkFrames * kChannels];
  while (err == nullptr && static_cast<long>(out->samples.size()) < frames) {
    long want = frames - static_cast<long>(out->samples.size());
    // The last chunk is cut to fit: 10000 frames are played as 4096, 4096 and 1808.
    int count = want < kChunkFrames ? static_cast<int>(want) : kChunkFrames;
    // gme_play counts single 16-bit values, not frames, hence the factor.
    err = gme_play(emu, count * kChannels, chunk);
    for (int i = 0; err == nullptr && i < count; ++i)
      out->samples.push_back(chunk[static_cast<std::ptrdiff_t>(i) * kChannels]);
  }
  if (err != nullptr) out->error = err;
  gme_delete(emu);
  return err == nullptr;
}

bool WriteWav(const std::string& path, const std::vector<short>& samples, int rate) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  unsigned data_bytes = static_cast<unsigned>(samples.size() * 2);
  std::fputs("RIFF", file);
  // The RIFF size leaves out the first 8 bytes of the file: 44 header bytes less 8 give 36.
  PutLE(file, 36 + data_bytes, 4);
  std::fputs("WAVEfmt ", file);
  PutLE(file, 16, 4);  // format chunk size
  PutLE(file, 1, 2);   // PCM
  PutLE(file, 1, 2);   // mono
  PutLE(file, static_cast<unsigned>(rate), 4);
  PutLE(file, static_cast<unsigned>(rate) * 2, 4);  // bytes a second
  PutLE(file, 2, 2);                                // bytes a frame
  PutLE(file, 16, 2);                               // bits a sample
  std::fputs("data", file);
  PutLE(file, data_bytes, 4);
  for (short sample : samples) PutLE(file, static_cast<unsigned short>(sample), 2);
  // Read before fclose, which ends the stream's life. fclose flushes what is still buffered, so
  // its own result counts too.
  bool ok = std::ferror(file) == 0;
  return std::fclose(file) == 0 && ok;
}
