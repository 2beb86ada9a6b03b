// SPDX-License-Identifier: MIT
// The parts of the platform layer that every system shares: the separator
// and lead-byte sets that path operations read, the white-space class, the
// temporary names, the ownership of an output and what is the same in the
// writing of one.
#include "platform/platform.h"

#include <cctype>
#include <utility>

#include "platform/platform_internal.h"

namespace platform {

namespace {
bool g_lead_bytes[256] = {};
// Replaced separators, used instead of the system's own while set.
bool g_separators[256] = {};
bool g_separators_replaced = false;
}  // namespace

bool IsSeparator(unsigned char byte) {
  if (g_separators_replaced) return g_separators[byte];
  for (const char* p = SystemSeparators(); *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) == byte) return true;
  }
  return false;
}

void SetSeparators(const char* separators) {
  for (bool& separator : g_separators) separator = false;
  g_separators_replaced = separators != nullptr;
  if (separators == nullptr) return;
  for (const char* p = separators; *p != '\0'; ++p) {
    g_separators[static_cast<unsigned char>(*p)] = true;
  }
}

bool IsLeadByte(unsigned char byte) { return g_lead_bytes[byte]; }

void SetLeadBytes(const std::vector<bool>& lead_bytes) {
  for (std::size_t i = 0; i < 256; ++i) g_lead_bytes[i] = i < lead_bytes.size() && lead_bytes[i];
}

std::string TemporaryOutputName(std::uint64_t random_bits) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name = ".ksspack-";
  for (int i = 0; i < 12; ++i) {
    name += kDigits[random_bits % 36];
    random_bits /= 36;
  }
  return name + ".tmp";
}

bool IsSpace(unsigned char byte) { return byte < 0x80 && std::isspace(byte) != 0; }

namespace internal {

// Tries at a free temporary name: with random names only a folder full of
// files of this program's own pattern could use them up.
constexpr int kNameTries = 1000;

std::vector<std::string> ArgvArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
  return args;
}

bool MeasureBySeeking(std::FILE* file, std::uint64_t* size) {
  if (!SeekFile(file, SEEK_END)) return false;
  std::int64_t end = FilePosition(file);
  if (end < 0 || !SeekFile(file, SEEK_SET)) return false;
  *size = static_cast<std::uint64_t>(end);
  return true;
}

std::uint64_t RandomBits() {
  static std::uint64_t count = 0;
  std::uint64_t bits = SystemRandomBits();
  std::uint64_t z = ClockBits() ^ (ProcessNumber() << 40) ^ (++count * 0x9E3779B97F4A7C15ULL);
  // The finishing steps of splitmix64.
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return bits ^ z ^ (z >> 31);
}

NameTry TryTemporaryNames(const std::string& folder,
                          const std::function<NameTry(const std::string& temp)>& attempt) {
  NameTry result = NameTry::kTaken;
  for (int i = 0; i < kNameTries && result == NameTry::kTaken; ++i) {
    result = attempt(folder + TemporaryOutputName(RandomBits()));
  }
  return result;
}

bool HasHandle(const PendingOutput& out) { return out.handle != kNoOutputHandle; }

void StartOutput(const std::string& final_path, PendingOutput* out) {
  CatchEndingSignals();
  AbandonOutput(out);
  out->final_path = final_path;
  out->replacing = false;
  out->failed = false;
}

bool CreateNamedOutput(const std::string& folder, PendingOutput* out) {
  NameTry made = TryTemporaryNames(folder, [out](const std::string& temp) {
    NameTry result = CreateTemporary(temp, &out->handle);
    if (result == NameTry::kDone) out->temp_path = temp;
    return result;
  });
  return made == NameTry::kDone;
}

}  // namespace internal

PendingOutput::~PendingOutput() { AbandonOutput(this); }

namespace {

// Hands the file and its name from `from` to `to`, which holds none: the
// output has one owner, and `from` owns nothing after it.
void MoveOutput(PendingOutput* from, PendingOutput* to) {
  to->final_path = std::move(from->final_path);
  to->temp_path = std::move(from->temp_path);
  to->handle = from->handle;
  to->unnamed = from->unnamed;
  to->replacing = from->replacing;
  to->failed = from->failed;
  from->temp_path.clear();
  from->handle = kNoOutputHandle;
  from->unnamed = false;
}

}  // namespace

PendingOutput::PendingOutput(PendingOutput&& other) noexcept { MoveOutput(&other, this); }

PendingOutput& PendingOutput::operator=(PendingOutput&& other) noexcept {
  if (this != &other) {
    AbandonOutput(this);
    MoveOutput(&other, this);
  }
  return *this;
}

void WriteOutput(PendingOutput* out, const void* data, std::size_t size) {
  if (out->failed || !internal::HasHandle(*out) ||
      !internal::WriteAll(out->handle, static_cast<const char*>(data), size)) {
    out->failed = true;
  }
}

void AbandonOutput(PendingOutput* out) {
  if (internal::HasHandle(*out)) {
    internal::CloseOutputHandle(out->handle);
    out->handle = kNoOutputHandle;
  }
  out->unnamed = false;
  if (!out->temp_path.empty()) {
    internal::RemoveTemporary(out->temp_path);
    out->temp_path.clear();
  }
}

}  // namespace platform
