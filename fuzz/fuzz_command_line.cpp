// SPDX-License-Identifier: MIT
// The Windows command-line splitter on arbitrary UTF-16 lines, compared
// with a plain second reading of its rules; its words, joined again by
// quoting, split back into themselves. Input: each byte picks a code unit
// of a small alphabet (the units that count, their fullwidth and
// low-byte look-alikes, surrogate pairs and lone surrogates); a byte from
// 0xF0 on takes the next two bytes as a code unit of their own.
#include <cstdint>

#include "fuzz_support.h"
#include "portable/command_line.h"
#include "reference_command_line.h"

namespace {

// clang-format off
const char16_t kAlphabet[] = {
    u' ',    u'\t',   u'"',    u'\\',   u'a',    u'.',    u'-',    u'0',
    0xFF02,  0xFF3C,  0x3000,  0x00A0,  0x0120,  0x0109,  0x0122,  0x015C,
    0xD83C,  0xDFB5,  0xD800,  0xDFFF,  0x0000,  0x2003,  0xFF4B,  0x00E9,
};
// clang-format on
constexpr unsigned kRawUnit = 0xF0;

std::u16string LineOf(const std::uint8_t* data, std::size_t size) {
  std::u16string line;
  FuzzReader reader = {data, size};
  while (reader.position < reader.size) {
    unsigned byte = TakeByte(&reader);
    if (byte >= kRawUnit) {
      unsigned high = TakeByte(&reader);
      line += static_cast<char16_t>(high * 256 + TakeByte(&reader));
    } else {
      line += kAlphabet[byte % (sizeof kAlphabet / sizeof kAlphabet[0])];
    }
  }
  return line;
}

// The units of `text` that are none of the four that the rules read.
std::u16string Plain(const std::u16string& text) {
  std::u16string plain;
  for (char16_t unit : text) {
    if (unit != u' ' && unit != u'\t' && unit != u'"' && unit != u'\\') plain += unit;
  }
  return plain;
}

}  // namespace

void FuzzSeeds(std::vector<FuzzInput>* seeds) {
  // Indexes into the alphabet: 0 blank, 1 tab, 2 quote, 3 backslash, 4 a.
  seeds->push_back({4, 0, 4, 2, 4, 0, 4, 2, 4});
  seeds->push_back({2, 4, 3, 2, 4, 0, 3, 3, 2, 0, 2, 2});
  seeds->push_back({4, 0, 16, 17, 0, 18, 2, 0, 2, 19, 3});
  seeds->push_back({4, 1, 8, 0, 9, 2, 10, 0, 14, 15, 3, 14});
  seeds->push_back({4, 0, 2, 4, 0, 3, 2, 0, 4});
  seeds->push_back({4, 0, 0xF0, 0xD8, 0x3C, 0xF0, 0x00, 0x22, 3, 3, 3, 2});
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string line = LineOf(data, size);
  const std::vector<std::u16string> words = platform::SplitCommandLine(line);
  FUZZ_CHECK(words == ReferenceSplit(line));
  // Splitting only drops quotes, blanks and backslashes: every other unit,
  // surrogates alone or in pairs included, comes through in its order.
  std::u16string joined;
  for (const std::u16string& word : words) joined += word;
  FUZZ_CHECK(Plain(joined) == Plain(line));
  if (words.empty()) return 0;
  std::vector<std::u16string> rest(words.begin() + 1, words.end());
  std::vector<std::u16string> again = platform::SplitCommandLine(ReferenceJoin(u"p", rest));
  FUZZ_CHECK(!again.empty() && again[0] == u"p");
  FUZZ_CHECK(std::vector<std::u16string>(again.begin() + 1, again.end()) == rest);
  return 0;
}
