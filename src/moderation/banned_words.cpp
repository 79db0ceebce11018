#include "moderation/banned_words.h"

#include <iterator>
#include <utility>

#include "moderation/banned_word_list.h"
#include "moderation/c_space.h"

namespace {

char FoldByte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool FoldedEqual(const char* token, size_t length, const std::string& word) {
  if (length != word.size()) return false;
  for (size_t i = 0; i < length; ++i) {
    if (FoldByte(token[i]) != FoldByte(word[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> BuildBannedWords() {
  return {std::begin(kBannedWords), std::end(kBannedWords)};
}

bool ContainsBannedWord(const std::string& line, const std::vector<std::string>& words) {
  // Token by token: each byte is looked at once to find where tokens end,
  // and a token is compared only with words of its own length.
  const char* text = line.data();
  const size_t size = line.size();
  size_t i = 0;
  while (i < size) {
    while (i < size && IsCSpace(text[i])) ++i;
    const size_t start = i;
    while (i < size && !IsCSpace(text[i])) ++i;
    if (i == start) break;
    for (const std::string& word : words) {
      if (FoldedEqual(text + start, i - start, word)) return true;
    }
  }
  return false;
}

BannedWordFilter::BannedWordFilter(std::vector<std::string> words) : words_(std::move(words)) {}

bool BannedWordFilter::Matches(const std::string& line) const {
  return ContainsBannedWord(line, words_);
}
