// The banned-word filter: whole tokens, ASCII case folding, nothing else.
#pragma once

#include <memory>
#include <string>
#include <vector>

// The words a line may not contain, in the order they are tested.
std::vector<std::string> BuildBannedWords();

// True when some white-space-delimited token of `line`, with ASCII letters
// folded to lower case, equals one of `words` folded the same way. Bytes
// outside A-Z are compared as they are; no locale is consulted.
bool ContainsBannedWord(const std::string& line, const std::vector<std::string>& words);

// The same test with the list looked at once, for a loop that checks every
// line against one list.
class BannedWordFilter {
 public:
  explicit BannedWordFilter(std::vector<std::string> words);
  ~BannedWordFilter();
  BannedWordFilter(const BannedWordFilter&) = delete;
  BannedWordFilter& operator=(const BannedWordFilter&) = delete;

  // What ContainsBannedWord(line, words) answers.
  bool Matches(const std::string& line) const;

 private:
  struct Ready;
  std::unique_ptr<const Ready> ready_;
};
