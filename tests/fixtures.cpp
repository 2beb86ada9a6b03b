// SPDX-License-Identifier: MIT
#include "fixtures.h"

#include <cstdio>

namespace {

// Builds driver, song and kit files from their parameters alone, so equal parameters give equal
// bytes and a test can rebuild what it expects. Fields are laid over or between Pattern's filler;
// names carry their address low byte first.
void PutName(Bytes* out, const char* name, std::uint16_t address) {
  for (const char* p = name; *p != '\0'; ++p) out->push_back(static_cast<unsigned char>(*p));
  out->push_back(0);
  out->push_back(static_cast<unsigned char>(address & 0xFF));
  out->push_back(static_cast<unsigned char>(address >> 8));
}

// The last term shifts each 256-byte block by 7, so bytes 16384 apart differ by 192 and exchanged
// banks show.
unsigned char Pattern(unsigned seed, std::size_t i) {
  return static_cast<unsigned char>((i * 31 + std::size_t{seed} * 17 + (i >> 8) * 7) & 0xFF);
}

}  // namespace

Bytes MakeDriver(const DriverSpec& spec) {
  Bytes out;
  for (int i = 0; i < spec.prefix; ++i) out.push_back(static_cast<unsigned char>(0xFE - i));
  out.insert(out.end(), {'A', 'B', 0, 0});
  for (int i = 0; i < 12; ++i) out.push_back(static_cast<unsigned char>(0xE0 + i));
  for (char c : spec.order) {
    if (c == 'P') PutName(&out, "MBPLAY", spec.play);
    if (c == 'S') PutName(&out, "MBMLOAD", spec.songLoad);
    if (c == 'K') PutName(&out, "MBKLOAD", spec.kitLoad);
  }
  // The high bit keeps ASCII letters and zeros out of the filler, so no second marker or name can
  // appear.
  for (std::size_t i = out.size(); i < spec.size; ++i) out.push_back(Pattern(3, i) | 0x80);
  return out;
}

Bytes MakeSong(const SongSpec& spec) {
  Bytes out(spec.size);
  for (std::size_t i = 0; i < spec.size; ++i) out[i] = Pattern(spec.seed, i);
  if (spec.size > 0) out[0] = spec.first;
  // A song of 210 bytes gets just three title bytes.
  for (std::size_t i = 0; i < 40 && 207 + i < spec.size; ++i) {
    out[207 + i] = i < spec.title.size() ? static_cast<unsigned char>(spec.title[i]) : 0;
  }
  for (std::size_t i = 0; i < 8 && 320 + i < spec.size; ++i) {
    out[320 + i] =
        i < spec.kitNameField.size() ? static_cast<unsigned char>(spec.kitNameField[i]) : ' ';
  }
  return out;
}

Bytes MakeKit(std::size_t size, unsigned seed) {
  Bytes out(size);
  // The offset keeps a kit's bytes unlike those of a song with the same seed.
  for (std::size_t i = 0; i < size; ++i) out[i] = Pattern(seed + 100, i);
  return out;
}

bool WriteBytes(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing comes first so that a short write still closes the file; buffered data may fail only
  // here.
  return std::fclose(file) == 0 && ok;
}

Bytes ReadBytes(const std::string& path) {
  Bytes out;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return out;
  unsigned char chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    out.insert(out.end(), chunk, chunk + n);
  std::fclose(file);
  return out;
}
