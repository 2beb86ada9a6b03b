// The yardstick of the conversion benchmark: the least a converter has to
// do with the same files. It reads MBDRV.BIN of the current folder once,
// then for every song path SONG.MBM reads the song and SONG.MBK whole and
// writes the driver, the kit and the song into SONG.CPY.
//   Usage: ksspack_plain_copy SONG.MBM...
// Exits 1 when a file cannot be read or written, else 0.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool ReadWhole(const std::string& path, std::vector<unsigned char>* bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(file) : -1;
  ok = size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    bytes->resize(static_cast<std::size_t>(size));
    ok = std::fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
  }
  std::fclose(file);
  return ok;
}

std::string WithExtension(const std::string& path, const char* extension) {
  std::size_t dot = path.rfind('.');
  std::size_t slash = path.rfind('/');
  bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_extension ? path.substr(0, dot) : path) + extension;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<unsigned char> driver;
  if (!ReadWhole("MBDRV.BIN", &driver)) return 1;
  std::vector<unsigned char> song;
  std::vector<unsigned char> kit;
  for (int i = 1; i < argc; ++i) {
    std::string path = argv[i];
    if (!ReadWhole(path, &song) || !ReadWhole(WithExtension(path, ".MBK"), &kit)) return 1;
    std::FILE* out = std::fopen(WithExtension(path, ".CPY").c_str(), "wb");
    if (out == nullptr) return 1;
    bool ok = std::fwrite(driver.data(), 1, driver.size(), out) == driver.size() &&
              std::fwrite(kit.data(), 1, kit.size(), out) == kit.size() &&
              std::fwrite(song.data(), 1, song.size(), out) == song.size();
    if (std::fclose(out) != 0 || !ok) return 1;
  }
  return 0;
}
