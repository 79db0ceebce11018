// The banned-word filter: whole tokens, ASCII case folding, nothing else.
#pragma once

#include <string>
#include <vector>

// The words of banned_word_list.h, in their order.
std::vector<std::string> BuildBannedWords();

// True when some white-space-delimited token of `line`, with ASCII letters
// folded to lower case, equals one of `words` folded the same way. Bytes
// outside A-Z are compared as they are; no locale is consulted.
bool ContainsBannedWord(const std::string& line, const std::vector<std::string>& words);

// The filter of one list, kept for a loop that checks every line against it.
class BannedWordFilter {
 public:
  explicit BannedWordFilter(std::vector<std::string> words);

  // What ContainsBannedWord(line, words) answers.
  bool Matches(const std::string& line) const;

 private:
  std::vector<std::string> words_;
};
