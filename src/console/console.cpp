#include "console/console.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <thread>
#include <vector>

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

namespace {

// How one read of at most a chunk ended.
enum class ChunkEnd { Newline, ChunkFull, EndOfInput };

// Up to `capacity` - 1 characters of the current line from the shared input
// buffer, the newline taken but not stored; `stored` is how many were.
ChunkEnd ReadChunk(char* chunk, std::streamsize capacity, size_t& stored) {
  std::cin.getline(chunk, capacity);
  const std::streamsize taken = std::cin.gcount();
  if (!std::cin.fail()) {
    // A newline, or the end of input after the line's last character.
    const bool newline = !std::cin.eof();
    stored = static_cast<size_t>(newline ? taken - 1 : taken);
    return newline ? ChunkEnd::Newline : ChunkEnd::EndOfInput;
  }
  stored = static_cast<size_t>(taken);
  // Nothing was left to read, or the input failed.
  if (std::cin.eof() || std::cin.bad() || taken != capacity - 1) return ChunkEnd::EndOfInput;
  std::cin.clear();  // the chunk is full and the line goes on
  return ChunkEnd::ChunkFull;
}

}  // namespace

// Ordinary lines go straight into `line`. A line that outgrows kDirect would
// be doubled again and again, and each time the old copy and the new one are
// both resident; so from there on its text is kept in pieces, each reserved
// once at half the size read so far and never moved, and when the line has
// ended it is put together once at its exact size, each piece freed as soon
// as it has been copied. The peak is then the line plus its largest piece,
// about 1.33 times the line, instead of twice.
bool ReadLine(std::string& line) {
  constexpr size_t kDirect = 1 << 20;
  // A long line's buffer is given back before the next line is read.
  if (line.capacity() > kDirect) std::string().swap(line);
  line.clear();
  if (!std::cin.good()) {
    std::cin.setstate(std::ios::failbit);
    return false;
  }
  char chunk[16 * 1024];
  size_t stored = 0;
  std::vector<std::string> pieces;
  size_t total = 0;
  for (;;) {
    const ChunkEnd end = ReadChunk(chunk, sizeof chunk, stored);
    if (pieces.empty() && line.size() + stored <= kDirect) {
      line.append(chunk, stored);
    } else {
      if (pieces.empty() || pieces.back().size() + stored > pieces.back().capacity()) {
        pieces.emplace_back();
        pieces.back().reserve(std::max(kDirect, (line.size() + total) / 2));
      }
      pieces.back().append(chunk, stored);
      total += stored;
    }
    if (end == ChunkEnd::ChunkFull) continue;
    if (end == ChunkEnd::EndOfInput) {
      if (line.empty() && total == 0 && stored == 0) return false;
      // Like std::getline: the line counts, and the end of input shows.
      std::cin.clear(std::ios::eofbit);
    }
    break;
  }
  if (!pieces.empty()) {
    line.reserve(line.size() + total);
    for (std::string& piece : pieces) {
      line.append(piece);
      std::string().swap(piece);
    }
  }
  return true;
}
