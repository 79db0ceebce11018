#include "moderation/banned_words.h"

namespace {

// The C library's white space in the "C" locale.
bool IsTokenSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool FoldedEqual(const char* token, size_t length, const std::string& word) {
  if (length != word.size()) return false;
  for (size_t i = 0; i < length; ++i) {
    if (FoldAscii(token[i]) != FoldAscii(word[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> BuildBannedWords() { return {"fuck", "shit"}; }

bool ContainsBannedWord(const std::string& line, const std::vector<std::string>& words) {
  const char* text = line.data();
  const size_t size = line.size();
  size_t i = 0;
  while (i < size) {
    while (i < size && IsTokenSeparator(text[i])) ++i;
    const size_t start = i;
    while (i < size && !IsTokenSeparator(text[i])) ++i;
    if (i == start) break;
    for (const std::string& word : words) {
      if (FoldedEqual(text + start, i - start, word)) return true;
    }
  }
  return false;
}
