// SPDX-License-Identifier: MIT
#include "kss/kss_template.h"

#include <cstring>

namespace {

void PutWordLE(unsigned char* at, unsigned value) {
  at[0] = static_cast<unsigned char>(value & 0xFF);
  at[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

// The 32 header bytes as stored before any song sets its fields.
const unsigned char kHeaderTemplate[kKssHeaderSize] = {
    'K', 'S', 'S', 'X',                                     // magic
    kBootLoadAddress & 0xFF, kBootLoadAddress >> 8,         // load address
    0x00, 0x00,                                             // initial-data length
    kBootGuardAddress & 0xFF, kBootGuardAddress >> 8,       // init address
    kKssPlayAddress & 0xFF, kKssPlayAddress >> 8,           // play address
    0x00,                                                   // first bank
    0x00,                                                   // bank count
    0x10,                                                   // extra-header size
    0x0D,                                                   // device flags
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,         // extra header
};

}  // namespace

void InitKssTemplate(KssTemplate* kss) {
  std::memcpy(kss->bytes, kHeaderTemplate, kKssHeaderSize);
  std::memcpy(BootImage(kss), kBootImageBytes, kBootImageSize);
}

void SetSongLayout(KssTemplate* kss, std::int32_t image_length, bool with_kit) {
  unsigned length = static_cast<unsigned>(kBootImageSize + image_length) +
                    (with_kit ? static_cast<unsigned>(kKitInitialDataBytes) : 0U);
  PutWordLE(kss->bytes + kHeaderInitialDataLength, length);
  kss->bytes[kHeaderFirstBank] = with_kit ? kFirstBankWithKit : kFirstBankWithoutKit;
  kss->bytes[kHeaderBankCount] = with_kit ? kBankCountWithKit : kBankCountWithoutKit;
}

unsigned char KssDeviceFlags(std::int32_t device_code) {
  switch (device_code) {
    case 1: return 0x05;
    case 2: return 0x0D;
    case 3: return 0x1D;
    default: return 0x0C;
  }
}

void SetDeviceDigit(KssTemplate* kss, std::int32_t device_code) {
  unsigned char digit = '0';
  if (device_code == 1) digit = '1';
  if (device_code == 2 || device_code == 3) digit = '2';
  BootImage(kss)[kBootDeviceDigit] = digit;
}

void SetDevice(KssTemplate* kss, std::int32_t device_code, Timing timing) {
  kss->bytes[kHeaderDeviceFlags] = KssDeviceFlags(device_code);
  SetDeviceDigit(kss, device_code);
  if (timing == Timing::kPal) kss->bytes[kHeaderDeviceFlags] |= kDeviceFlagPal;
}

void SetSongTitle(KssTemplate* kss, const unsigned char* title, std::size_t length) {
  unsigned char* field = BootImage(kss) + kBootTitle;
  std::memset(field, 0, kBootTitleFieldSize);
  const std::size_t field_size = kBootTitleFieldSize;
  std::memcpy(field, title, length < field_size ? length : field_size);
}
