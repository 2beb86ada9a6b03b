// SPDX-License-Identifier: MIT
#include "reference_command_line.h"

namespace {

// What a code unit is to the rules: only four ASCII units count.
enum class Kind { kBlank, kQuote, kBackslash, kOther };

Kind KindOf(char16_t unit) {
  switch (unit) {
    case 0x20:
    case 0x09: return Kind::kBlank;
    case 0x22: return Kind::kQuote;
    case 0x5C: return Kind::kBackslash;
    default: return Kind::kOther;
  }
}

}  // namespace

std::vector<std::u16string> ReferenceSplit(const std::u16string& line) {
  std::vector<std::u16string> words;
  // A word is open from its first unit that is not a blank outside a
  // stretch until the next such blank.
  bool open = false;
  bool in_stretch = false;
  std::u16string word;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const Kind kind = KindOf(line[i]);
    if (kind == Kind::kBlank && !in_stretch) {
      if (open) words.push_back(word);
      open = false;
      word.clear();
      continue;
    }
    open = true;
    const bool escapes = !words.empty() && kind == Kind::kBackslash && i + 1 < line.size() &&
                         KindOf(line[i + 1]) == Kind::kQuote;
    if (escapes) {
      word.push_back(u'"');
      ++i;
    } else if (kind == Kind::kQuote) {
      in_stretch = !in_stretch;
    } else {
      word.push_back(line[i]);
    }
  }
  if (open) words.push_back(word);
  return words;
}

std::u16string ReferenceJoin(const std::u16string& program,
                             const std::vector<std::u16string>& words) {
  std::u16string line = program;
  for (const std::u16string& word : words) {
    // Backslashes at the end stay outside the stretch, where no quote
    // follows them; a quote inside is escaped.
    std::size_t body = word.size();
    while (body > 0 && word[body - 1] == u'\\') --body;
    line += u" \"";
    for (std::size_t i = 0; i < body; ++i) {
      if (word[i] == u'"') line += u'\\';
      line += word[i];
    }
    line += u'"';
    line.append(word, body, std::u16string::npos);
  }
  return line;
}
