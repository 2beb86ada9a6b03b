// SPDX-License-Identifier: MIT
// The option loop on arbitrary argument lists, recorded through its song
// handler (timing 0 for PAL, 1 for NTSC) and compared with a plain second walk. Input: the
// arguments, each ended by a zero byte (the last one by the end of the input).
#include "front/options.h"
#include "fuzz_support.h"

namespace {

// Splits the fuzzer's bytes into arguments, then requires WalkArguments and ReferenceWalk to yield
// equal songs in the same order. Device and timing carry over from song to song, so each record
// holds the settings in force when its path was met. Every argument is also checked alone, as a
// number and as an option name, whatever role it had in the walk.
struct Song {
  std::string path;
  std::int32_t device_code;
  int timing_flag;
  bool operator==(const Song& other) const {
    return path == other.path && device_code == other.device_code &&
           timing_flag == other.timing_flag;
  }
};

bool Is(const std::string& arg, char letter) {
  return arg.size() == 2 && arg[0] == '-' && (arg[1] == letter || arg[1] == letter - 'a' + 'A');
}

// Text without digits gives 0, and whatever follows the digits is ignored: " +50Hz" gives 50.
std::int32_t ReferenceValue(const std::string& arg) {
  std::size_t i = arg.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string::npos) return 0;
  std::int64_t sign = 1;
  if (arg[i] == '-' || arg[i] == '+') sign = arg[i++] == '-' ? -1 : 1;
  std::uint64_t value = 0;
  for (; i < arg.size() && arg[i] >= '0' && arg[i] <= '9'; ++i) {
    // Reducing at each digit keeps the value below 2^32, so the next multiplication cannot
    // overflow: "4294967346" ends as 50.
    value = (value * 10 + static_cast<std::uint64_t>(arg[i] - '0')) % 4294967296ULL;
  }
  std::int64_t wrapped = static_cast<std::int64_t>(value) * sign;
  // The remainder of a negative number is negative, hence the added modulus: -2147483649 becomes
  // 2147483647.
  wrapped = ((wrapped % 4294967296LL) + 4294967296LL) % 4294967296LL;
  return static_cast<std::int32_t>(wrapped >= 2147483648LL ? wrapped - 4294967296LL : wrapped);
}

std::vector<Song> ReferenceWalk(const std::vector<std::string>& args) {
  std::vector<Song> songs;
  std::int32_t device = 0;
  std::int32_t sync = 60;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (Is(args[i], 'd') || Is(args[i], 's')) {
      // An option in last place has no value and ends the walk without a song.
      if (i + 1 == args.size()) break;
      (Is(args[i], 'd') ? device : sync) = ReferenceValue(args[i + 1]);
      // The value is consumed even when it looks like an option: "-d", "-s" sets the device to 0.
      ++i;
    } else {
      songs.push_back({args[i], device, sync == 50 ? 0 : 1});
    }
  }
  return songs;
}

}  // namespace

// The literals are split after each \0 so that a following digit is not read as part of an octal
// escape; the s suffix keeps the embedded zeros.
void FuzzSeeds(std::vector<FuzzInput>* seeds) {
  using namespace std::string_literals;
  // clang-format off
  const std::string lists[] = {
      "-d\0" "1\0" "ONE.MBM\0" "-s\0" "50\0" "TWO.MBM\0" "-d\0" "2\0" "THREE.MBM"s,
      "-D\0" " +50Hz\0" "-S\0" "4294967346\0" "A"s,
      "-d\0" "-s\0" "50\0" "TUNE.MBM"s,
      "-d5\0" "--d\0" "/d\0" "\0" "*.MBM\0" "-s"s,
      "-s\0" "-2147483649\0" "x\0" "-d\0" "\t-0\0" "y\0" "-d"s,
  };
  // clang-format on
  for (const std::string& list : lists) seeds->push_back(FuzzInput(list.begin(), list.end()));
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzReader reader{data, size};
  std::vector<std::string> args;
  while (reader.position < reader.size) args.push_back(TakeString(&reader));
  std::vector<Song> songs;
  const platform::CaseMapping ascii = platform::AsciiCaseMapping();
  WalkArguments(ascii, args, [&songs](const std::string& song_path, const SongOptions& options) {
    songs.push_back({song_path, options.deviceCode, options.timing == Timing::kPal ? 0 : 1});
  });
  FUZZ_CHECK(songs == ReferenceWalk(args));
  for (const std::string& arg : args) {
    FUZZ_CHECK(DecimalValue(arg) == ReferenceValue(arg));
    FUZZ_CHECK(IsOptionName(ascii, arg, "-d") == Is(arg, 'd'));
  }
  return 0;
}
