#include "moderation/banned_words.h"

#include <cstdint>
#include <cstring>

// How the filter skips: the line is taken 64 bytes at a time. Eight bytes at
// a time (plain 64-bit arithmetic, no byte loop), each byte's "is it white
// space?" answer lands in one bit of a 64-bit mask. A few shifts and ANDs of
// that mask then mark every token whose length is exactly that of a banned
// word; only those tokens are looked at, each as one folded 64-bit value
// compared with the folded word. Words longer than eight bytes are rare
// enough to go through a plain token-by-token scan instead.

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHigh = 0x8080808080808080ull;  // the top bit of every byte
constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
constexpr size_t kBlock = 64;
constexpr size_t kShortWord = 8;  // the longest word one 64-bit value holds

// The C library's white space in the "C" locale.
bool IsTokenSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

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

// Per byte: the top bit set when 0 <= low <= limit, for bytes of at most
// 0x7f (so no borrow crosses from one byte into the next).
uint64_t AtMost(uint64_t low, unsigned limit) { return ((kHigh | (limit * kOnes)) - low) & kHigh; }

// The top bit of every byte that is one of " \t\n\v\f\r".
uint64_t SeparatorBytes(uint64_t x) {
  const uint64_t low = x & kLow7;
  const uint64_t controls = AtMost(low, 0x0d) & ~AtMost(low, 0x08);  // \t \n \v \f \r
  const uint64_t spaces = ~((low ^ (0x20 * kOnes)) + kLow7) & kHigh;  // exactly 0x20
  return (controls | spaces) & ~x & kHigh;
}

// The top bits of the eight bytes gathered into the low eight bits.
uint64_t GatherTopBits(uint64_t bytes) { return ((bytes >> 7) * 0x0102040810204080ull) >> 56; }

// Bit i set when byte i of the block is white space.
uint64_t SeparatorBits(const char* block) {
  uint64_t bits = 0;
  for (size_t i = 0; i < kBlock; i += 8) {
    bits |= GatherTopBits(SeparatorBytes(Load8(block + i))) << i;
  }
  return bits;
}

// Bytes [from, from + 64) of the line; past its end everything is white space.
uint64_t SeparatorBitsAt(const char* text, size_t size, size_t from) {
  if (from >= size) return ~0ull;
  if (size - from >= kBlock) return SeparatorBits(text + from);
  uint64_t bits = ~0ull;
  for (size_t i = 0; from + i < size; i += 8) {
    const size_t left = size - from - i;
    uint64_t x;
    if (left >= 8) {
      x = Load8(text + from + i);
    } else {
      x = Pack(text + from + i, left) | ((0x20 * kOnes) << (8 * left));
    }
    bits &= ~(0xffull << i) | (GatherTopBits(SeparatorBytes(x)) << i);
  }
  return bits;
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

// ASCII A-Z of every byte folded to a-z.
uint64_t FoldAscii(uint64_t x) {
  const uint64_t low = x & kLow7;
  const uint64_t upper = AtMost(low, 'Z') & ~AtMost(low, 'A' - 1) & ~x & kHigh;
  return x | (upper >> 2);  // 0x80 >> 2 is 0x20, the case bit
}

// The words of up to eight bytes, each folded into one 64-bit value: a few
// kept on the stack; with a longer list each word is folded again wherever a
// token could be it.
class ShortWords {
 public:
  explicit ShortWords(const std::vector<std::string>& words) : words_(words) {}

  // A word with white space in it can never equal a token, nor can an
  // empty one: tokens are compared only at lengths 1 to 8.
  void Add(const std::string& word) {
    lengths_ |= 1ull << word.size();
    if (count_ < kKept) {
      folded_[count_] = FoldAscii(Pack(word.data(), word.size()));
      length_[count_] = static_cast<unsigned char>(word.size());
    }
    ++count_;
  }

  bool Empty() const { return Lengths() == 0; }
  // Bit L set for each length L of 1 to 8 that some word has.
  uint64_t Lengths() const { return lengths_ & ~1ull; }

  // Whether the folded token of `length` bytes is one of the words.
  bool Contain(uint64_t token, size_t length) const {
    if (count_ <= kKept) {
      for (size_t i = 0; i < count_; ++i) {
        if (folded_[i] == token && length_[i] == length) return true;
      }
      return false;
    }
    for (const std::string& word : words_) {
      if (word.size() == length && FoldAscii(Pack(word.data(), length)) == token) return true;
    }
    return false;
  }

 private:
  static constexpr size_t kKept = 16;
  const std::vector<std::string>& words_;
  uint64_t folded_[kKept];
  unsigned char length_[kKept];
  size_t count_ = 0;
  uint64_t lengths_ = 0;  // bit L set for a word of L bytes
};

// Whether a token of `Length` bytes at one of the marked offsets of `block`
// is one of the words. The length is fixed here, so that each token is read
// with a load or two of known size.
template <unsigned Length>
bool AnyOfLengthIsAWord(const char* block, uint64_t candidates, const ShortWords& wanted) {
  for (; candidates != 0; candidates &= candidates - 1) {
    if (wanted.Contain(FoldAscii(Pack(block + LowestBit(candidates), Length)), Length)) return true;
  }
  return false;
}

bool AnyIsAWord(const char* block, uint64_t candidates, unsigned length, const ShortWords& wanted) {
  switch (length) {
    case 1: return AnyOfLengthIsAWord<1>(block, candidates, wanted);
    case 2: return AnyOfLengthIsAWord<2>(block, candidates, wanted);
    case 3: return AnyOfLengthIsAWord<3>(block, candidates, wanted);
    case 4: return AnyOfLengthIsAWord<4>(block, candidates, wanted);
    case 5: return AnyOfLengthIsAWord<5>(block, candidates, wanted);
    case 6: return AnyOfLengthIsAWord<6>(block, candidates, wanted);
    case 7: return AnyOfLengthIsAWord<7>(block, candidates, wanted);
    default: return AnyOfLengthIsAWord<8>(block, candidates, wanted);
  }
}

bool FindShortWords(const std::string& line, const ShortWords& wanted) {
  const char* text = line.data();
  const size_t size = line.size();
  uint64_t separators = SeparatorBitsAt(text, size, 0);
  uint64_t before = 1;  // the line begins as if after white space
  for (size_t from = 0; from < size; from += kBlock) {
    const uint64_t next = SeparatorBitsAt(text, size, from + kBlock);
    const uint64_t starts = ~separators & ((separators << 1) | before);
    if (starts != 0) {
      // Bit i of `inside`: bytes i .. i + covered - 1 all belong to a token.
      uint64_t inside = ~separators;
      unsigned covered = 1;
      for (uint64_t lengths = wanted.Lengths(); lengths != 0; lengths &= lengths - 1) {
        const unsigned length = LowestBit(lengths);
        for (; covered < length; ++covered) inside &= Shifted(~separators, ~next, covered);
        // Tokens of exactly `length` bytes: white space right after them.
        const uint64_t candidates = starts & inside & Shifted(separators, next, length);
        if (candidates != 0 && AnyIsAWord(text + from, candidates, length, wanted)) return true;
      }
    }
    before = separators >> 63;
    separators = next;
  }
  return false;
}

bool FoldedEqual(const char* token, size_t length, const std::string& word) {
  if (length != word.size()) return false;
  for (size_t i = 0; i < length; ++i) {
    if (FoldByte(token[i]) != FoldByte(word[i])) return false;
  }
  return true;
}

// Token by token, every word: for word lists the fast path does not cover.
bool FindAnyWord(const std::string& line, const std::vector<std::string>& words) {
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

bool CanBeAToken(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (IsTokenSeparator(c)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> BuildBannedWords() { return {"fuck", "shit"}; }

bool ContainsBannedWord(const std::string& line, const std::vector<std::string>& words) {
  if (line.empty()) return false;
  ShortWords wanted(words);
  for (const std::string& word : words) {
    if (word.size() <= kShortWord) {
      wanted.Add(word);
    } else if (CanBeAToken(word)) {
      return FindAnyWord(line, words);
    }
  }
  return !wanted.Empty() && FindShortWords(line, wanted);
}
