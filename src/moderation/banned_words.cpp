#include "moderation/banned_words.h"

#include <cstdint>
#include <cstring>

// How the filter skips: the line is taken 64 bytes at a time. Eight bytes at
// a time (plain 64-bit arithmetic, no byte loop), each byte's "is it part of
// a token?" answer lands in one bit of a 64-bit mask. Adding each run's first
// bit to the mask carries it to the bit right after the run, so a shift and
// an AND then mark every run whose length is that of a banned word; only
// those are read, each as one 64-bit value, and compared with the words
// without folding: a word keeps, beside its folded bytes, the case bit of
// each of its letters, and a token matches when it equals the word once
// those bits are set in it. When all words have one length and no byte of
// 0x20 or below, as the game's do, the bytes are split at every byte of 0x20
// or below, which is cheaper than finding white space exactly, and a match
// counts only with white space (or an end of the line) on both sides. Words
// longer than eight bytes are rare enough to go through a plain
// token-by-token scan instead.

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

// The top bits of the eight bytes (all other bits clear) gathered into the
// low eight bits: the product puts the top bit of byte i in bit 56 + i.
uint64_t GatherTopBits(uint64_t bytes) { return (bytes * 0x0002040810204081ull) >> 56; }

// Two ways to mark, eight bytes at a time, the bytes that belong to a token
// (bit i for byte i). The exact one: every byte but " \t\n\v\f\r".
struct Exact {
  static uint64_t Bits8(uint64_t x) {
    const uint64_t low = x & kLow7;  // at most 0x7f: no carry between bytes below
    // Top bit of each byte: 0x09 <= low <= 0x0d, then low != 0x20.
    const uint64_t controls = (low + 0x77 * kOnes) & ~(low + 0x72 * kOnes);
    const uint64_t notSpace = (low ^ (0x20 * kOnes)) + kLow7;
    return GatherTopBits(((notSpace & ~controls) | x) & kHigh);  // bytes of 0x80 up too
  }
};
// The quick one: the bytes above 0x20, so that every control byte, white
// space or not, cuts. Good for words with no byte of 0x20 or below: a run of
// such bytes that matches one is a token once white space (or an end of the
// line) is seen on both sides.
struct AboveSpace {
  static uint64_t Bits8(uint64_t x) {
    return GatherTopBits((((x & kLow7) + 0x5f * kOnes) | x) & kHigh);
  }
};

// Bit i set when byte i of the 64 at p is marked by `Bytes`.
template <typename Bytes>
uint64_t BlockBits(const char* p) {
  uint64_t bits = 0;
  for (size_t i = 0; i < kBlock; i += 8) bits |= Bytes::Bits8(Load8(p + i)) << i;
  return bits;
}

// The same for the line's last `left` bytes, fewer than 64, from p on;
// the bits past its end clear, as if it went on with white space.
template <typename Bytes>
uint64_t LastBits(const char* p, size_t left, size_t size) {
  uint64_t bits = 0;
  size_t i = 0;
  for (; i + 8 <= left; i += 8) bits |= Bytes::Bits8(Load8(p + i)) << i;
  if (i < left) {
    // The last few bytes: the line's last eight shifted down, when it has eight.
    const size_t rest = left - i;
    const uint64_t x = size >= 8 ? Load8(p + left - 8) >> (8 * (8 - rest)) : Pack(p + i, rest);
    bits |= (Bytes::Bits8(x) & ((1u << rest) - 1)) << i;
  }
  return bits;
}

// Bit i set when byte `from` + i of the line is marked by `Bytes`; bits
// past the line's end are clear.
template <typename Bytes>
uint64_t TokenBitsAt(const char* text, size_t size, size_t from) {
  if (from >= size) return 0;
  if (size - from >= kBlock) return BlockBits<Bytes>(text + from);
  return LastBits<Bytes>(text + from, size - from, size);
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
    if (IsTokenSeparator(c)) return false;
  }
  return true;
}

// The words of up to eight bytes: a few kept on the stack, ready to
// compare; with a longer list each word is made ready again wherever a
// token could be it. Words that can never equal a token (empty, or with
// white space in them) are left out.
class ShortWords {
 public:
  explicit ShortWords(const std::vector<std::string>& words) : words_(words) {
    size_t count = 0;
    unsigned lengths = 0;
    bool lowBytes = false;
    for (const std::string& word : words) {
      const size_t length = word.size();
      if (length == 0) continue;
      if (length > kShortWord) {
        if (!CanBeAToken(word)) continue;
        longWord_ = true;
        return;
      }
      const uint64_t x = Pack(word.data(), length);
      const uint64_t atMostSpace = ~(((x & kLow7) + 0x5f * kOnes) | x) & kHigh;
      if ((atMostSpace & (kHigh >> (64 - 8 * length))) != 0) {
        if (!CanBeAToken(word)) continue;
        lowBytes = true;
      }
      lengths |= 1u << length;
      if (count < kKept) {
        kept_[count] = ShortWord::Of(x);
        length_[count] = static_cast<unsigned char>(length);
      }
      ++count;
    }
    count_ = count;
    lengths_ = lengths;
    lowBytes_ = lowBytes;
  }

  // Whether a word longer than eight bytes can be a token.
  bool LongWord() const { return longWord_; }
  // Bit L set for each length L of 1 to 8 that some word has.
  unsigned Lengths() const { return lengths_; }
  // Whether the quick marking (AboveSpace) finds every token that can be a
  // word, and all the words are kept.
  bool Quick() const { return !lowBytes_ && count_ <= kKept; }

  // Whether the token is one of the kept words, all of its length.
  bool AnyMatches(uint64_t token) const {
    for (size_t i = 0; i < count_; ++i) {
      if (kept_[i].Matches(token)) return true;
    }
    return false;
  }

  // Whether the token of `length` bytes is one of the words (those that
  // can be tokens: none with white space).
  bool Contain(uint64_t token, size_t length) const {
    if (count_ <= kKept) {
      for (size_t i = 0; i < count_; ++i) {
        if (length_[i] == length && kept_[i].Matches(token)) return true;
      }
      return false;
    }
    for (const std::string& word : words_) {
      if (word.size() == length && CanBeAToken(word) &&
          ShortWord::Of(Pack(word.data(), length)).Matches(token)) {
        return true;
      }
    }
    return false;
  }

 private:
  static constexpr size_t kKept = 16;
  const std::vector<std::string>& words_;
  ShortWord kept_[kKept];
  unsigned char length_[kKept];
  size_t count_ = 0;
  unsigned lengths_ = 0;  // bit L set for a word of L bytes
  bool lowBytes_ = false;
  bool longWord_ = false;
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
template <typename Bytes, typename Check>
bool AnyBlock(const std::string& line, const Check& check) {
  const char* text = line.data();
  const size_t size = line.size();
  uint64_t tokens = TokenBitsAt<Bytes>(text, size, 0);
  uint64_t before = 0;  // the line begins as if after white space
  for (size_t from = 0; from < size; from += kBlock) {
    const uint64_t next = from + kBlock < size ? TokenBitsAt<Bytes>(text, size, from + kBlock) : 0;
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
// words, all of that length and kept, and has white space (or an end of the
// line) on both sides.
template <unsigned Length>
bool FindWordsOfLength(const std::string& line, const ShortWords& wanted) {
  const char* text = line.data();
  const size_t size = line.size();
  return AnyBlock<AboveSpace>(line, [&](size_t from, uint64_t starts, uint64_t ends,
                                        uint64_t endsNext) {
    for (uint64_t runs = RunsOfLength<Length>(starts, ends, endsNext); runs != 0;
         runs &= runs - 1) {
      const size_t at = from + LowestBit(runs);
      if (wanted.AnyMatches(LoadToken<Length>(text + at)) &&
          (at == 0 || IsTokenSeparator(text[at - 1])) &&
          (at + Length == size || IsTokenSeparator(text[at + Length]))) {
        return true;
      }
    }
    return false;
  });
}

template <unsigned Length>
bool AnyOfLengthIsAWord(const char* block, uint64_t starts, uint64_t ends, uint64_t endsNext,
                        const ShortWords& wanted) {
  for (uint64_t runs = RunsOfLength<Length>(starts, ends, endsNext); runs != 0; runs &= runs - 1) {
    if (wanted.Contain(LoadToken<Length>(block + LowestBit(runs)), Length)) return true;
  }
  return false;
}

bool AnyIsAWord(unsigned length, const char* block, uint64_t starts, uint64_t ends,
                uint64_t endsNext, const ShortWords& wanted) {
  switch (length) {
    case 1: return AnyOfLengthIsAWord<1>(block, starts, ends, endsNext, wanted);
    case 2: return AnyOfLengthIsAWord<2>(block, starts, ends, endsNext, wanted);
    case 3: return AnyOfLengthIsAWord<3>(block, starts, ends, endsNext, wanted);
    case 4: return AnyOfLengthIsAWord<4>(block, starts, ends, endsNext, wanted);
    case 5: return AnyOfLengthIsAWord<5>(block, starts, ends, endsNext, wanted);
    case 6: return AnyOfLengthIsAWord<6>(block, starts, ends, endsNext, wanted);
    case 7: return AnyOfLengthIsAWord<7>(block, starts, ends, endsNext, wanted);
    default: return AnyOfLengthIsAWord<8>(block, starts, ends, endsNext, wanted);
  }
}

bool FindShortWords(const std::string& line, const ShortWords& wanted) {
  const unsigned lengths = wanted.Lengths();
  if (wanted.Quick() && (lengths & (lengths - 1)) == 0) {
    // Called through a table, so that each search stays a function of its own.
    using Find = bool (*)(const std::string&, const ShortWords&);
    static const Find kFindOfLength[] = {
        nullptr,
        FindWordsOfLength<1>, FindWordsOfLength<2>, FindWordsOfLength<3>, FindWordsOfLength<4>,
        FindWordsOfLength<5>, FindWordsOfLength<6>, FindWordsOfLength<7>, FindWordsOfLength<8>};
    return kFindOfLength[LowestBit(lengths)](line, wanted);
  }
  // Any other list: white space marked exactly, each length in turn.
  const char* text = line.data();
  return AnyBlock<Exact>(line, [&](size_t from, uint64_t starts, uint64_t ends,
                                   uint64_t endsNext) {
    for (unsigned left = lengths; left != 0; left &= left - 1) {
      if (AnyIsAWord(LowestBit(left), text + from, starts, ends, endsNext, wanted)) return true;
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

}  // namespace

std::vector<std::string> BuildBannedWords() { return {"fuck", "shit"}; }

bool ContainsBannedWord(const std::string& line, const std::vector<std::string>& words) {
  if (line.empty()) return false;
  const ShortWords wanted(words);
  if (wanted.LongWord()) return FindAnyWord(line, words);
  return wanted.Lengths() != 0 && FindShortWords(line, wanted);
}
