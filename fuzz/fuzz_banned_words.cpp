// ContainsBannedWord on arbitrary bytes, checked against a plain reference:
// tokens as formatted extraction cuts them, letters folded by the C library.
//
// Input: the whole input is one line, checked against the game's own words.
// When it holds a NUL byte it is also read as "line\0word\0word...", and the
// line is checked against those words, so odd word lists get explored too.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "moderation/banned_words.h"
#include "support.h"

namespace {

std::string Fold(const std::string& text) {
  std::string folded;
  for (unsigned char c : text) folded += static_cast<char>(std::tolower(c));
  return folded;
}

bool ReferenceContains(const std::string& line, const std::vector<std::string>& words) {
  std::istringstream tokens(Fold(line));
  tokens.imbue(std::locale::classic());
  std::string token;
  while (tokens >> token) {
    for (const std::string& word : words) {
      if (token == Fold(word)) return true;
    }
  }
  return false;
}

void Check(const std::string& line, const std::vector<std::string>& words,
           const std::string& input) {
  const bool expected = ReferenceContains(line, words);
  const bool got = ContainsBannedWord(line, words);
  const bool filtered = BannedWordFilter(words).Matches(line);
  if (got != expected || filtered != expected) {
    fuzz::Fail(std::string("ContainsBannedWord answered ") + (got ? "true" : "false") +
                   ", BannedWordFilter " + (filtered ? "true" : "false") +
                   ", against the reference",
               input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  static const std::vector<std::string> gameWords = BuildBannedWords();
  Check(input, gameWords, input);

  const size_t nul = input.find('\0');
  if (nul == std::string::npos) return 0;
  std::vector<std::string> words;
  for (size_t start = nul + 1;;) {
    const size_t end = input.find('\0', start);
    words.push_back(input.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  Check(input.substr(0, nul), words, input);
  return 0;
}
