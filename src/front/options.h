// The option and song loop: "-d" and "-s" set the values for the songs
// that follow them; every other argument is a song path, converted at once.
#ifndef KSSPACK_FRONT_OPTIONS_H_
#define KSSPACK_FRONT_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

struct DriverImage;
struct KssTemplate;

constexpr std::int32_t kDefaultDeviceCode = 0;
constexpr std::int32_t kDefaultSyncRate = 60;
constexpr std::int32_t kPalSyncRate = 50;

// True when `arg` has the option's length and every byte, upper-cased by
// the selected locale, equals the option's byte upper-cased.
bool IsOptionName(const std::string& arg, const char* option);

// Leading white space, an optional sign, decimal digits with 32-bit
// wrap-around; 0 without digits. Never fails.
std::int32_t DecimalValue(const std::string& arg);

// Timing flag for a sync rate: 0 (PAL) for 50, 1 (NTSC) for any other.
int TimingFlag(std::int32_t sync_rate);

// Called for every song path with the values in force when it is reached.
using SongHandler = void (*)(void* context, const std::string& song_path,
                             std::int32_t device_code, int timing_flag);

// Walks the arguments left to right. An option as the very last argument
// has no value and ends the walk.
void WalkArguments(const std::vector<std::string>& args, SongHandler handler, void* context);

// WalkArguments with every song handed to ConvertSong.
void RunOptionLoop(const std::vector<std::string>& args, DriverImage& driver, KssTemplate& kss);

#endif  // KSSPACK_FRONT_OPTIONS_H_
