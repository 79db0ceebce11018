// The banned-word check of the yardsticks: tokens split on the C library's
// white space, ASCII letters folded, whole tokens compared with the game's
// own list (src/moderation/banned_word_list.h), one byte at a time. Shared by
// floor_loop.cpp, floor_loop_win32.cpp and reference_loop.cpp.
#pragma once

#include <cstddef>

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

inline bool HasBannedWord(const char* line, size_t size) {
  size_t i = 0;
  while (i < size) {
    while (i < size && IsSpace(line[i])) ++i;
    const size_t start = i;
    while (i < size && !IsSpace(line[i])) ++i;
    const size_t length = i - start;
    if (length == 0) break;
    for (const char* word : kBannedWords) {
      if (EqualsFolded(line + start, length, word)) return true;
    }
  }
  return false;
}

}  // namespace yardstick
