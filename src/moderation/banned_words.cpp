#include "moderation/banned_words.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "moderation/c_space.h"

// Two ways through a line. The quick one serves lists like the game's own:
// up to sixteen words, all of one length of at most eight bytes, none with a
// byte of 0x20 or below. Every other list goes through a plain token-by-token
// loop, which is right for any list at all.
//
// How the quick way skips: the line is taken 64 bytes at a time. Eight bytes
// at a time (plain 64-bit arithmetic, no byte loop), each byte above 0x20
// lands as one bit of a 64-bit mask, so the bytes are split at every byte of
// 0x20 or below, which is cheaper than finding white space exactly. Adding
// each run's first bit to the mask carries it to the bit right after the
// run, so a shift and an AND then mark every run of the words' length; only
// those are read, each as one 64-bit value, and compared with the words
// without folding: a word keeps, beside its folded bytes, the case bit of
// each of its letters, and a token matches when it equals the word once
// those bits are set in it. A match counts only with white space (or an end
// of the line) on both sides.

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHigh = 0x8080808080808080ull;  // the top bit of every byte
constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
constexpr size_t kBlock = 64;
constexpr size_t kShortWord = 8;  // the longest word one 64-bit value holds

char FoldByte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool LittleEndian() {
  const uint16_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// The sizeof(Word) bytes at p as an integer with byte i in bits
// 8i..8i+7, whatever the machine's byte order.
template <typename Word>
uint64_t LoadLittle(const char* p) {
  Word x;
  std::memcpy(&x, p, sizeof x);
  uint64_t value = x;
  if (!LittleEndian()) {
    value = 0;
    for (size_t i = 0; i < sizeof x; ++i) value = (value << 8) | ((x >> (8 * i)) & 0xff);
  }
  return value;
}

uint64_t Load8(const char* p) { return LoadLittle<uint64_t>(p); }

// Up to eight bytes, the rest zero: two loads that overlap in the middle,
// so no byte loop.
uint64_t Pack(const char* p, size_t length) {
  if (length >= 4) {
    return LoadLittle<uint32_t>(p) | (LoadLittle<uint32_t>(p + length - 4) << (8 * (length - 4)));
  }
  if (length >= 2) {
    return LoadLittle<uint16_t>(p) | (LoadLittle<uint16_t>(p + length - 2) << (8 * (length - 2)));
  }
  return length == 1 ? static_cast<unsigned char>(p[0]) : 0;
}

// The top bits of the eight bytes (all other bits clear) gathered into the
// low eight bits: the product puts the top bit of byte i in bit 56 + i.
uint64_t GatherTopBits(uint64_t bytes) { return (bytes * 0x0002040810204081ull) >> 56; }

// The top bit of each of the eight bytes that is above 0x20.
uint64_t AboveSpaceTopBits(uint64_t x) { return (((x & kLow7) + 0x5f * kOnes) | x) & kHigh; }

// Bit i set for byte i of the eight when it is above 0x20, so that every
// control byte, white space or not, cuts a run. Good for words with no byte
// of 0x20 or below: a run of such bytes that matches one is a token once
// white space (or an end of the line) is seen on both sides.
uint64_t AboveSpaceBits8(uint64_t x) { return GatherTopBits(AboveSpaceTopBits(x)); }

// Bit i set when byte i of the 64 at p is above 0x20.
uint64_t BlockBits(const char* p) {
  uint64_t bits = 0;
  for (size_t i = 0; i < kBlock; i += 8) bits |= AboveSpaceBits8(Load8(p + i)) << i;
  return bits;
}

// The same for the line's last `left` bytes, fewer than 64, from p on;
// the bits past its end clear, as if it went on with white space.
uint64_t LastBits(const char* p, size_t left, size_t size) {
  uint64_t bits = 0;
  size_t i = 0;
  for (; i + 8 <= left; i += 8) bits |= AboveSpaceBits8(Load8(p + i)) << i;
  if (i < left) {
    // The last few bytes: the line's last eight shifted down, when it has eight.
    const size_t rest = left - i;
    const uint64_t x = size >= 8 ? Load8(p + left - 8) >> (8 * (8 - rest)) : Pack(p + i, rest);
    bits |= (AboveSpaceBits8(x) & ((1u << rest) - 1)) << i;
  }
  return bits;
}

// Bit i set when byte `from` + i of the line is above 0x20; bits past the
// line's end are clear.
uint64_t TokenBitsAt(const char* text, size_t size, size_t from) {
  if (from >= size) return 0;
  if (size - from >= kBlock) return BlockBits(text + from);
  return LastBits(text + from, size - from, size);
}

// Bit i: bit i + shift of the 128 bits `high:low` (0 < shift < 64).
uint64_t Shifted(uint64_t low, uint64_t high, unsigned shift) {
  return (low >> shift) | (high << (64 - shift));
}

// The index of the lowest set bit of a non-zero value (de Bruijn).
unsigned LowestBit(uint64_t x) {
  static const unsigned char kIndex[64] = {
      0,  1,  2,  53, 3,  7,  54, 27, 4,  38, 41, 8,  34, 55, 48, 28, 62, 5,  39, 46, 44, 42,
      22, 9,  24, 35, 59, 56, 49, 18, 29, 11, 63, 52, 6,  26, 37, 40, 33, 47, 61, 45, 43, 21,
      23, 58, 17, 10, 51, 25, 36, 32, 60, 20, 57, 16, 50, 31, 19, 15, 30, 14, 13, 12};
  return kIndex[((x & (~x + 1)) * 0x022fdd63cc95386dull) >> 58];
}

// A word of up to eight bytes as one value, ready to meet unfolded tokens:
// a token byte t equals the folded letter w when (t | 0x20) == w, and any
// other byte only itself.
struct ShortWord {
  uint64_t folded;
  uint64_t caseBits;  // 0x20 in each byte that is an ASCII letter

  // From the word's bytes as Pack gives them.
  static ShortWord Of(uint64_t x) {
    const uint64_t low = (x & kLow7) | (0x20 * kOnes);  // A-Z and a-z both as a-z
    // Top bit of each byte: 'a' <= low, low <= 'z', and below 0x80 at first.
    const uint64_t letters = (low + 0x1f * kOnes) & ~(low + 0x05 * kOnes) & ~x & kHigh;
    const uint64_t caseBits = letters >> 2;  // 0x80 >> 2 is 0x20, the case bit
    return {x | caseBits, caseBits};
  }
  bool Matches(uint64_t token) const { return (token | caseBits) == folded; }
};

bool CanBeAToken(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (IsCSpace(c)) return false;
  }
  return true;
}

// The words ready for the quick way, when the list suits it: at most
// kKept, kept on the stack. Words that can never equal a token (empty, or
// with white space in them) are left out.
class QuickWords {
 public:
  explicit QuickWords(const std::vector<std::string>& words) {
    for (const std::string& word : words) {
      const size_t length = word.size();
      if (length == 0) continue;
      if (length > kShortWord) {
        if (!CanBeAToken(word)) continue;
        tokenLoop_ = true;
        return;
      }
      const uint64_t x = Pack(word.data(), length);
      const uint64_t atMostSpace = ~AboveSpaceTopBits(x) & kHigh;
      if ((atMostSpace & (kHigh >> (64 - 8 * length))) != 0) {
        if (!CanBeAToken(word)) continue;
        tokenLoop_ = true;
        return;
      }
      if ((length_ != 0 && length != length_) || count_ == kKept) {
        tokenLoop_ = true;
        return;
      }
      length_ = length;
      kept_[count_++] = ShortWord::Of(x);
    }
  }

  // Whether the list needs the token-by-token loop instead.
  bool TokenLoop() const { return tokenLoop_; }
  // The words' one length; 0 when no word can be a token.
  size_t Length() const { return length_; }

  // Whether the token, of the words' length, is one of them.
  bool AnyMatches(uint64_t token) const {
    for (size_t i = 0; i < count_; ++i) {
      if (kept_[i].Matches(token)) return true;
    }
    return false;
  }

 private:
  static constexpr size_t kKept = 16;
  ShortWord kept_[kKept];
  size_t count_ = 0;
  size_t length_ = 0;
  bool tokenLoop_ = false;
};

// The token of `Length` bytes at p: the length is fixed here, so that it
// is read with a load or two of known size.
template <unsigned Length>
uint64_t LoadToken(const char* p) {
  return Pack(p, Length);
}

// The blocks of the line in order, each handed to `check` with its offset
// and two masks: where a run of marked bytes starts, and the byte right
// after each such run, as bits 0 to 127 (those past 63 in the next block).
// Adding the starts to the marks carries each start to the end of its run.
template <typename Check>
bool AnyBlock(const std::string& line, const Check& check) {
  const char* text = line.data();
  const size_t size = line.size();
  uint64_t tokens = TokenBitsAt(text, size, 0);
  uint64_t before = 0;  // the line begins as if after white space
  for (size_t from = 0; from < size; from += kBlock) {
    const uint64_t next = from + kBlock < size ? TokenBitsAt(text, size, from + kBlock) : 0;
    const uint64_t starts = tokens & ~((tokens << 1) | before);
    const uint64_t sum = tokens + starts;
    const uint64_t ends = sum & ~tokens;
    const uint64_t endsNext = (next + (sum < tokens ? 1 : 0)) & ~next;
    if (check(from, starts, ends, endsNext)) return true;
    before = tokens >> 63;
    tokens = next;
  }
  return false;
}

// Bit i set when a run of marked bytes starts at bit i and some run ends
// right before bit i + Length. Mostly that is one run of exactly `Length`
// bytes; when it is not, the `Length` bytes from i hold the unmarked byte
// that ends the first run, and no word they are compared with holds such a
// byte, so they match none.
template <unsigned Length>
uint64_t RunsOfLength(uint64_t starts, uint64_t ends, uint64_t endsNext) {
  return starts & Shifted(ends, endsNext, Length);
}

// Whether a run of exactly `Length` marked bytes in the line is one of the
// words, all of that length, and has white space (or an end of the line) on
// both sides.
template <unsigned Length>
bool FindWordsOfLength(const std::string& line, const QuickWords& wanted) {
  const char* text = line.data();
  const size_t size = line.size();
  return AnyBlock(line, [&](size_t from, uint64_t starts, uint64_t ends, uint64_t endsNext) {
    for (uint64_t runs = RunsOfLength<Length>(starts, ends, endsNext); runs != 0;
         runs &= runs - 1) {
      const size_t at = from + LowestBit(runs);
      if (wanted.AnyMatches(LoadToken<Length>(text + at)) &&
          (at == 0 || IsCSpace(text[at - 1])) &&
          (at + Length == size || IsCSpace(text[at + Length]))) {
        return true;
      }
    }
    return false;
  });
}

bool FoldedEqual(const char* token, size_t length, const std::string& word) {
  if (length != word.size()) return false;
  for (size_t i = 0; i < length; ++i) {
    if (FoldByte(token[i]) != FoldByte(word[i])) return false;
  }
  return true;
}

// Token by token, every word: right for any list, and the way of every list
// the quick way does not serve.
bool FindAnyWord(const std::string& line, const std::vector<std::string>& words) {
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

// The search itself, once the list has been looked at.
bool Search(const std::string& line, const std::vector<std::string>& words,
            const QuickWords& wanted) {
  if (line.empty()) return false;
  if (wanted.TokenLoop()) return FindAnyWord(line, words);
  if (wanted.Length() == 0) return false;
  // Called through a table, so that each search stays a function of its own.
  using Find = bool (*)(const std::string&, const QuickWords&);
  static const Find kFindOfLength[] = {
      nullptr,
      FindWordsOfLength<1>, FindWordsOfLength<2>, FindWordsOfLength<3>, FindWordsOfLength<4>,
      FindWordsOfLength<5>, FindWordsOfLength<6>, FindWordsOfLength<7>, FindWordsOfLength<8>};
  return kFindOfLength[wanted.Length()](line, wanted);
}

}  // namespace

std::vector<std::string> BuildBannedWords() { return {"fuck", "shit"}; }

bool ContainsBannedWord(const std::string& line, const std::vector<std::string>& words) {
  if (line.empty()) return false;
  return Search(line, words, QuickWords(words));
}

struct BannedWordFilter::Ready {
  explicit Ready(std::vector<std::string> list) : words(std::move(list)), wanted(words) {}
  const std::vector<std::string> words;
  const QuickWords wanted;
};

BannedWordFilter::BannedWordFilter(std::vector<std::string> words)
    : ready_(std::make_unique<const Ready>(std::move(words))) {}

BannedWordFilter::~BannedWordFilter() = default;

bool BannedWordFilter::Matches(const std::string& line) const {
  return Search(line, ready_->words, ready_->wanted);
}
