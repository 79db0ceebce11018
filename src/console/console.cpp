#include "console/console.h"

#include <iostream>
#include <limits>
#include <thread>

#include "platform/os.h"

namespace {

ConsoleHooks hooks;

void SleepUntilElapsed(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  // sleep_for may wake early; sleep again until the deadline has passed.
  for (auto now = std::chrono::steady_clock::now(); now < deadline;
       now = std::chrono::steady_clock::now()) {
    std::this_thread::sleep_for(deadline - now);
  }
}

}  // namespace

void SetConsoleHooks(const ConsoleHooks& replacement) { hooks = replacement; }

void ClearScreen() {
  if (hooks.clear != nullptr) {
    hooks.clear();
    return;
  }
  std::cout.flush();
  os::ClearConsole();
}

void Pause(std::chrono::milliseconds duration) {
  std::cout.flush();
  if (hooks.pause != nullptr) {
    hooks.pause(duration);
    return;
  }
  SleepUntilElapsed(duration);
}

NumberRead ReadNumber(int32_t& value) {
  // Only white space before the end is the end of input; an entry that the
  // end cuts short ("99999999999", "-") is still an entry, and invalid.
  std::cin >> std::ws;
  if (!std::cin || std::cin.peek() == std::char_traits<char>::eof()) return NumberRead::EndOfInput;
  if (std::cin >> value) return NumberRead::Number;
  std::cin.clear();
  std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  return NumberRead::NotANumber;
}

bool ReadWord(std::string& word) { return static_cast<bool>(std::cin >> word); }

bool ReadLine(std::string& line) { return static_cast<bool>(std::getline(std::cin, line)); }
