// The banned-word check of the yardsticks: tokens split on the C library's
// white space, ASCII letters folded, whole tokens compared with the game's
// own list (src/moderation/banned_word_list.h), one byte at a time. Shared by
// floor_loop.cpp, floor_loop_win32.cpp and reference_loop.cpp.
#pragma once

#include <cstddef>
#include <iterator>
#include <utility>

#include "moderation/banned_word_list.h"

namespace yardstick {

inline bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool EqualsFolded(const char* token, size_t length, const char* word) {
  for (size_t i = 0; i < length; ++i) {
    char c = token[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (word[i] == '\0' || c != word[i]) return false;
  }
  return word[length] == '\0';
}

// One comparison for each word, unrolled at compile time: the compiler then
// sees each word as the literal it is, and the floor costs what it did with
// the words written in (a loop over the list cost it some 140 instructions a
// turn more, bench/turn_instructions.sh).
template <size_t... I>
inline bool EqualsABannedWord(const char* token, size_t length, std::index_sequence<I...>) {
  return (EqualsFolded(token, length, kBannedWords[I]) || ...);
}

inline bool HasBannedWord(const char* line, size_t size) {
  size_t i = 0;
  while (i < size) {
    while (i < size && IsSpace(line[i])) ++i;
    const size_t start = i;
    while (i < size && !IsSpace(line[i])) ++i;
    const size_t length = i - start;
    if (length == 0) break;
    if (EqualsABannedWord(line + start, length, std::make_index_sequence<std::size(kBannedWords)>())) {
      return true;
    }
  }
  return false;
}

}  // namespace yardstick
