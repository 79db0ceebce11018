// The console: screen clearing, blocking pauses, plain output and the three
// kinds of read, all from one shared standard-input buffer, so whatever one
// read leaves on the line is seen by the next.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

constexpr std::chrono::milliseconds kScreenPause{500};
constexpr std::chrono::milliseconds kBanScreenPause{15000};

void ClearScreen();

// Flushes standard output, then blocks until a monotonic clock has advanced
// by `duration`.
void Pause(std::chrono::milliseconds duration);

// Text to standard output, the pieces one after the other, through
// std::cout.write: small pieces put together and written at once, a large
// one written as it is.
void WriteOutput(std::initializer_list<std::string_view> pieces);

enum class NumberRead { Number, NotANumber, EndOfInput };

// Formatted integer extraction. On anything that is not a 32-bit number the
// rest of the line is discarded so that the next read starts afresh.
NumberRead ReadNumber(int32_t& value);

// One white-space-delimited word; false at the end of input.
bool ReadWord(std::string& word);

// A whole line without its newline; false at the end of input.
bool ReadLine(std::string& line);

// Test seam: stand-ins for the real sleep and screen clear. A null member
// restores the real one.
struct ConsoleHooks {
  void (*pause)(std::chrono::milliseconds) = nullptr;
  void (*clear)() = nullptr;
};
void SetConsoleHooks(const ConsoleHooks& hooks);
