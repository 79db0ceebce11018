#include "console/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/session.h"

namespace {

using ConsoleTest = GameTest;

// The menu, the race and name prompts and the command loop all read from one
// buffer: whatever one read leaves on the line is seen by the next.
TEST_F(ConsoleTest, ReadsShareOneBuffer) {
  Input("2 Orc\nAyla Stone\n");
  int32_t choice = 0;
  ASSERT_EQ(ReadNumber(choice), NumberRead::Number);
  EXPECT_EQ(choice, 2);
  std::string word;
  ASSERT_TRUE(ReadWord(word));
  EXPECT_EQ(word, "Orc");
  ASSERT_TRUE(ReadWord(word));
  EXPECT_EQ(word, "Ayla");
  std::string line;
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(line, " Stone");
  EXPECT_FALSE(ReadLine(line));
  EXPECT_FALSE(ReadWord(word));
}

TEST_F(ConsoleTest, NewlineLeftByANumberIsReadAsAnEmptyLine) {
  Input("3\nhello\n");
  int32_t choice = 0;
  ASSERT_EQ(ReadNumber(choice), NumberRead::Number);
  EXPECT_EQ(choice, 3);
  std::string line = "stale";
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(line, "");
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(line, "hello");
}

TEST_F(ConsoleTest, LastLineWithoutNewlineIsStillRead) {
  Input("no newline");
  std::string line;
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(line, "no newline");
  EXPECT_FALSE(ReadLine(line));
}

struct NumberCase {
  const char* name;
  const char* input;
  NumberRead result;
  int32_t value;         // checked only for NumberRead::Number
  const char* nextLine;  // what a line read sees afterwards; nullptr: end of input
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class ReadNumberTest : public GameTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(ReadNumberTest, ReadsOrRejectsAndLeavesTheRest) {
  const NumberCase& c = GetParam();
  Input(c.input);
  int32_t value = 12345;
  ASSERT_EQ(ReadNumber(value), c.result);
  if (c.result == NumberRead::Number) {
    EXPECT_EQ(value, c.value);
  }
  std::string line;
  if (c.nextLine == nullptr) {
    EXPECT_FALSE(ReadLine(line)) << "read \"" << line << "\"";
  } else {
    ASSERT_TRUE(ReadLine(line));
    EXPECT_EQ(line, c.nextLine);
  }
}

// A rejected entry discards the rest of its line, so the next read starts
// on the following line; an accepted number leaves its line's rest behind.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadNumberTest,
    ::testing::Values(
        NumberCase{"Plain", "1\nnext\n", NumberRead::Number, 1, ""},
        NumberCase{"Negative", "-1\n", NumberRead::Number, -1, ""},
        NumberCase{"ExplicitPlus", "+7\n", NumberRead::Number, 7, ""},
        NumberCase{"SkipsBlankLines", "\n\n   5 left\n", NumberRead::Number, 5, " left"},
        NumberCase{"TrailingLetters", "12abc\n", NumberRead::Number, 12, "abc"},
        NumberCase{"Int32Max", "2147483647\n", NumberRead::Number, 2147483647, ""},
        NumberCase{"Int32Min", "-2147483648\n", NumberRead::Number, -2147483647 - 1, ""},
        NumberCase{"Letters", "abc 3\nnext\n", NumberRead::NotANumber, 0, "next"},
        NumberCase{"TooLarge", "99999999999\nnext\n", NumberRead::NotANumber, 0, "next"},
        NumberCase{"JustPastInt32Max", "2147483648\nnext\n", NumberRead::NotANumber, 0, "next"},
        NumberCase{"LoneSign", "- 4\nnext\n", NumberRead::NotANumber, 0, "next"},
        NumberCase{"LettersAtEndOfInput", "abc", NumberRead::NotANumber, 0, nullptr},
        NumberCase{"EmptyInput", "", NumberRead::EndOfInput, 0, nullptr},
        NumberCase{"OnlyWhiteSpace", " \n\t\n", NumberRead::EndOfInput, 0, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, RejectedNumberLetsTheNextNumberRead) {
  Input("99999999999\nabc\n3\n");
  int32_t value = 0;
  EXPECT_EQ(ReadNumber(value), NumberRead::NotANumber);
  EXPECT_EQ(ReadNumber(value), NumberRead::NotANumber);
  ASSERT_EQ(ReadNumber(value), NumberRead::Number);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(ReadNumber(value), NumberRead::EndOfInput);
  EXPECT_EQ(ReadNumber(value), NumberRead::EndOfInput);
}

// Input as a terminal gives it: each Ctrl-D hands over what was typed on
// the line so far, or, on an empty line, shows the end of input once; what
// is typed after that is read like any other input. `Left` is what no read
// has asked for yet.
class TerminalInput : public std::streambuf {
 public:
  // Pieces handed over one by one; an empty one is an end of input.
  explicit TerminalInput(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
  size_t Left() const { return pieces_.size() - next_; }

 protected:
  int_type underflow() override {
    if (gptr() != egptr()) return traits_type::to_int_type(*gptr());
    if (next_ == pieces_.size()) return traits_type::eof();
    std::string& piece = pieces_[next_++];
    if (piece.empty()) return traits_type::eof();
    setg(&piece[0], &piece[0], &piece[0] + piece.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::vector<std::string> pieces_;
  size_t next_ = 0;
};

// An entry the end cuts short is rejected, and the end it ran into ends the
// next read too: nothing typed after the end is waited for or taken.
TEST_F(ConsoleTest, EndOfInputAfterACutShortNumberIsNotReadPast) {
  struct Case {
    const char* typed;
    NumberRead first;
  };
  for (const Case c : {Case{"-", NumberRead::NotANumber},
                       Case{"99999999999", NumberRead::NotANumber},
                       Case{"abc", NumberRead::NotANumber}, Case{"+", NumberRead::NotANumber},
                       Case{"5", NumberRead::Number}}) {
    TerminalInput terminal({c.typed, "", "3\n"});
    std::streambuf* const saved = std::cin.rdbuf(&terminal);
    int32_t value = 0;
    const NumberRead first = ReadNumber(value);
    const NumberRead second = ReadNumber(value);
    std::string line;
    const bool lineRead = ReadLine(line);
    const size_t left = terminal.Left();
    std::cin.rdbuf(saved);
    std::cin.clear();
    EXPECT_EQ(first, c.first) << c.typed;
    EXPECT_EQ(second, NumberRead::EndOfInput) << c.typed;
    EXPECT_FALSE(lineRead) << c.typed << ": read \"" << line << "\"";
    EXPECT_EQ(left, 1u) << c.typed << ": read past the end of input";
  }
}

TEST_F(ConsoleTest, PauseIsRecordedInsteadOfSlept) {
  const auto start = std::chrono::steady_clock::now();
  Pause(kBanScreenPause);
  Pause(kScreenPause);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_EQ(RecordedPauses().size(), 2u);
  EXPECT_EQ(RecordedPauses()[0], std::chrono::milliseconds(15000));
  EXPECT_EQ(RecordedPauses()[1], std::chrono::milliseconds(500));
}

TEST_F(ConsoleTest, RealPauseWaitsAtLeastItsDuration) {
  ConsoleHooks realSleep;
  realSleep.clear = nullptr;
  realSleep.pause = nullptr;
  SetConsoleHooks(realSleep);
  const auto start = std::chrono::steady_clock::now();
  Pause(std::chrono::milliseconds(30));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(30));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_TRUE(RecordedPauses().empty());
}

// A line is read a chunk at a time, and a long line's buffer is given back
// before the next line: lengths around the chunk and around 1 MiB must come
// out whole, with the next line (and a word read after it) untouched.
class LongLineTest : public GameTest, public ::testing::WithParamInterface<size_t> {};

std::string PatternLine(size_t length) {
  std::string text(length, ' ');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return text;
}

TEST_P(LongLineTest, ComesOutWholeAndLeavesTheNextLine) {
  const std::string first = PatternLine(GetParam());
  Input(first + "\n" + first + "\nnext word\n" + first);
  std::string line;
  ASSERT_TRUE(ReadLine(line));
  EXPECT_TRUE(line == first) << line.size();
  ASSERT_TRUE(ReadLine(line));
  EXPECT_TRUE(line == first) << line.size();
  std::string word;
  ASSERT_TRUE(ReadWord(word));
  EXPECT_EQ(word, "next");
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(line, " word");
  // The last line, without a newline, still counts.
  ASSERT_TRUE(ReadLine(line));
  EXPECT_TRUE(line == first) << line.size();
  EXPECT_FALSE(ReadLine(line));
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongLineTest,
                         ::testing::Values(16382, 16383, 16384, 16385, (1u << 20) - 1, 1u << 20,
                                           (1u << 20) + 1, (1u << 20) + 16383, 5u << 20),
                         [](const auto& info) { return std::to_string(info.param); });

// The prompt must be on the screen before the game waits for the answer,
// at the end of input too.
TEST_F(ConsoleTest, ReadLineFlushesThePromptBeforeReading) {
  for (const std::string input : {"a line\n", ""}) {
    Input(input);
    WriteOutput({"> "});
    const auto& captured = static_cast<const CapturedOutput&>(*std::cout.rdbuf());
    ASSERT_EQ(captured.Pending(), 2u);
    std::string line;
    EXPECT_EQ(ReadLine(line), !input.empty());
    EXPECT_EQ(captured.Pending(), 0u) << "input \"" << input << "\"";
  }
}

TEST_F(ConsoleTest, WriteOutputOnAFailedStreamWritesNothing) {
  std::cout.setstate(std::ios::failbit);
  WriteOutput({"lost"});
  std::cout.clear();
  WriteOutput({"kept"});
  EXPECT_EQ(Output(), "kept");
}

// Small pieces are put together before they are written, a large one is
// written as it is. Either way the bytes come out in order.
TEST_F(ConsoleTest, WriteOutputKeepsThePiecesInOrder) {
  const std::string large(100000, 'L');
  std::string expected;
  for (size_t small = 0; small < 40; small += 13) {
    const std::string piece(small, 's');
    WriteOutput({piece, "|", large, piece});
    WriteOutput({piece, "|"});
    WriteOutput({});
    expected += piece + "|" + large + piece + piece + "|";
  }
  // Pieces that fill what is put together, one by one and past it.
  const std::string a(600, 'a'), b(600, 'b'), c(1024, 'c'), d(1025, 'd');
  WriteOutput({a, b, c, "|", d, a});
  expected += a + b + c + "|" + d + a;
  EXPECT_TRUE(Output() == expected) << Output().size();
}

// Input that fails partway, as a terminal that hangs up does: a file buffer
// then throws from its read. The line so far counts, and the input ends.
class FailingInput : public std::streambuf {
 public:
  explicit FailingInput(std::string text) : text_(std::move(text)) {
    setg(&text_[0], &text_[0], &text_[0] + text_.size());
  }

 protected:
  int_type underflow() override { throw std::ios_base::failure("read error"); }

 private:
  std::string text_;
};

TEST_F(ConsoleTest, ReadErrorEndsTheInputAfterTheLineSoFar) {
  for (const std::string text : {"first\ncut sh", "first\n"}) {
    FailingInput failing(text);
    std::streambuf* const saved = std::cin.rdbuf(&failing);
    std::string line;
    EXPECT_TRUE(ReadLine(line));
    EXPECT_EQ(line, "first");
    const bool cutShort = text.back() != '\n';
    EXPECT_EQ(ReadLine(line), cutShort);
    if (cutShort) {
      EXPECT_EQ(line, "cut sh");
    }
    EXPECT_FALSE(ReadLine(line));
    EXPECT_TRUE(std::cin.bad());
    std::cin.rdbuf(saved);
    std::cin.clear();
  }
}

// Input with no get area at all, as a conforming unbuffered stream buffer
// may have: underflow shows the next character without taking it, uflow
// takes it. A reader that keeps looking without taking would never end, so
// past a bound of looks in a row the input shows as ended and the buffer
// remembers that it was spun on.
class UnbufferedInput : public std::streambuf {
 public:
  explicit UnbufferedInput(std::string text) : text_(std::move(text)) {}
  bool SpunOn() const { return spunOn_; }

 protected:
  int_type underflow() override {
    if (++looks_ > kLooksInARow) {
      spunOn_ = true;
      return traits_type::eof();
    }
    return at_ < text_.size() ? traits_type::to_int_type(text_[at_]) : traits_type::eof();
  }
  int_type uflow() override {
    looks_ = 0;
    return at_ < text_.size() ? traits_type::to_int_type(text_[at_++]) : traits_type::eof();
  }

 private:
  static constexpr int kLooksInARow = 1000;
  std::string text_;
  size_t at_ = 0;
  int looks_ = 0;
  bool spunOn_ = false;
};

TEST_F(ConsoleTest, ReadLineReadsEveryLineThroughAnUnbufferedStreamBuffer) {
  // An empty line, one longer than a chunk, and a last one without a newline.
  const std::string longLine = PatternLine(20000);
  UnbufferedInput unbuffered("first\n\n" + longLine + "\nlast");
  std::streambuf* const saved = std::cin.rdbuf(&unbuffered);
  std::vector<std::string> lines;
  std::string line;
  while (lines.size() < 10 && ReadLine(line)) lines.push_back(line);
  std::cin.rdbuf(saved);
  std::cin.clear();
  EXPECT_FALSE(unbuffered.SpunOn()) << "the read kept looking at input it never took";
  const std::vector<std::string> expected = {"first", "", longLine, "last"};
  EXPECT_TRUE(lines == expected) << lines.size() << " lines read, the first \""
                                 << (lines.empty() ? "" : lines[0].substr(0, 40)) << "\"";
}

TEST_F(ConsoleTest, ReadLineOnAFailedStreamReadsNothing) {
  Input("abc\nrest\n");
  int32_t value = 0;
  ASSERT_EQ(ReadNumber(value), NumberRead::NotANumber);
  std::cin.setstate(std::ios::failbit);
  std::string line = "stale";
  EXPECT_FALSE(ReadLine(line));
  EXPECT_EQ(line, "");
}

}  // namespace
