// SPDX-License-Identifier: MIT
#include "kss/kss_template.h"

#include <cstring>

#include "portable/byte_order.h"

namespace {

// The device flags stored before any song sets them.
constexpr unsigned char kTemplateDeviceFlags = 0x0D;

// Boot-image offsets such as kBootTitle count from here, so the title field lies at byte 32 + 16 =
// 48 of the template.
unsigned char* BootImage(KssTemplate* kss) { return kss->bytes + kKssHeaderSize; }

// Base device flags chosen by the device code: 0x0C msxaudio (0 and any
// unknown value), 0x05 msxmusic (1), 0x0D both (2), 0x1D stereo (3).
unsigned char KssDeviceFlags(std::int32_t device_code) {
  switch (device_code) {
    case 1: return 0x05;
    case 2: return 0x0D;
    case 3: return 0x1D;
    default: return 0x0C;
  }
}

}  // namespace

// Must run before the per-song setters: they overwrite only their own fields, and this resets the
// device digit and title along with the rest.
void InitKssTemplate(KssTemplate* kss) {
  unsigned char* header = kss->bytes;
  std::memset(header, 0, kKssHeaderSize);
  std::memcpy(header + kHeaderMagic, kKssMagic, sizeof kKssMagic);
  platform::PutWordLE(header + kHeaderLoadAddress, kBootLoadAddress);
  platform::PutWordLE(header + kHeaderInitAddress, kBootGuardAddress);
  platform::PutWordLE(header + kHeaderPlayAddress, kKssPlayAddress);
  header[kHeaderExtraSize] = kHeaderExtraLength;
  header[kHeaderDeviceFlags] = kTemplateDeviceFlags;
  std::memcpy(BootImage(kss), kBootImageBytes, kBootImageSize);
}

void SetSongLayout(KssTemplate* kss, std::int32_t image_length, bool with_kit) {
  // The field is a 16-bit word, so the sum must stay within 65535. A 16384-byte image with a kit
  // gives 512 + 16384 + 56 = 16952.
  unsigned length = static_cast<unsigned>(kBootImageSize + image_length) +
                    (with_kit ? static_cast<unsigned>(kKitInitialDataBytes) : 0U);
  platform::PutWordLE(kss->bytes + kHeaderInitialDataLength, length);
  kss->bytes[kHeaderFirstBank] = with_kit ? kFirstBankWithKit : kFirstBankWithoutKit;
  kss->bytes[kHeaderBankCount] = with_kit ? kBankCountWithKit : kBankCountWithoutKit;
}

void SetDeviceDigit(KssTemplate* kss, std::int32_t device_code) {
  unsigned char digit = '0';
  if (device_code == 1) digit = '1';
  // Codes 2 and 3 share a digit; only the header's device flags tell them apart.
  if (device_code == 2 || device_code == 3) digit = '2';
  BootImage(kss)[kBootDeviceDigit] = digit;
}

void SetDevice(KssTemplate* kss, std::int32_t device_code, Timing timing) {
  // Assigning the whole byte drops a PAL bit left by the previous song, so the OR below must come
  // after it: code 2 with PAL gives 0x0D | 0x40 = 0x4D.
  kss->bytes[kHeaderDeviceFlags] = KssDeviceFlags(device_code);
  SetDeviceDigit(kss, device_code);
  if (timing == Timing::kPal) kss->bytes[kHeaderDeviceFlags] |= kDeviceFlagPal;
}

void SetSongTitle(KssTemplate* kss, const unsigned char* title, std::size_t length) {
  unsigned char* field = BootImage(kss) + kBootTitle;
  // Cleared first, or a shorter title would keep the tail of the previous song's.
  std::memset(field, 0, kBootTitleFieldSize);
  const std::size_t field_size = kBootTitleFieldSize;
  // The init routine starts right behind the field, so a 60-byte title is cut to 48 rather than
  // overwrite its code.
  std::memcpy(field, title, length < field_size ? length : field_size);
}
