// The console: the screen clear, the pauses, the output of a turn and the
// three kinds of read. Everything goes through the standard streams' public
// interface, std::cin and std::cout, so that one shared input buffer serves
// every read and the stream itself flushes the prompt before a read waits.
#include "console/console.h"

#include <cstring>
#include <iostream>
#include <limits>
#include <string_view>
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

void WriteOutput(std::initializer_list<std::string_view> pieces) {
  // Small pieces are put together first, so that the stream is asked once
  // for all of them; a large piece goes to the stream as it is, never copied.
  constexpr size_t kGather = 1024;
  char gathered[kGather];
  size_t size = 0;
  const auto write = [](const char* data, size_t count) {
    std::cout.write(data, static_cast<std::streamsize>(count));
  };
  for (const std::string_view piece : pieces) {
    if (piece.empty()) continue;  // may have no data at all
    if (piece.size() > kGather - size) {
      if (size > 0) write(gathered, size);
      size = 0;
      if (piece.size() > kGather) {
        write(piece.data(), piece.size());
        continue;
      }
    }
    std::memcpy(gathered + size, piece.data(), piece.size());
    size += piece.size();
  }
  if (size > 0) write(gathered, size);
}

NumberRead ReadNumber(int32_t& value) {
  // Only white space before the end is the end of input; an entry that the
  // end cuts short ("99999999999", "-") is still an entry, and invalid.
  std::cin >> std::ws;
  if (!std::cin || std::cin.peek() == std::char_traits<char>::eof()) return NumberRead::EndOfInput;
  if (std::cin >> value) return NumberRead::Number;
  // The end reached inside the entry stays seen: a terminal hands over "-"
  // at the first Ctrl-D and the end of input at the second, and reading on
  // to skip the line's rest would wait for a third.
  if (std::cin.eof()) {
    std::cin.clear(std::ios::eofbit);
    return NumberRead::NotANumber;
  }
  std::cin.clear();
  std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  return NumberRead::NotANumber;
}

bool ReadWord(std::string& word) { return static_cast<bool>(std::cin >> word); }

namespace {

// How one read of at most a chunk ended.
enum class ChunkEnd { Newline, ChunkFull, EndOfInput };

// Up to `capacity - 1` characters of the current line into `chunk`, by the
// stream's own getline, whose sentry flushes the tied output first, so that
// a prompt is on the screen before the game waits for the answer. `stored`
// is how many characters were stored; a newline is taken but not stored. A
// read error (a file buffer throws on one) makes the stream bad, and ends
// the input after what was read so far.
ChunkEnd TakeChunk(std::istream& in, char* chunk, std::streamsize capacity, size_t& stored) {
  in.getline(chunk, capacity);
  const auto taken = static_cast<size_t>(in.gcount());
  if (in.eof() || in.bad() || (in.fail() && taken == 0)) {
    stored = taken;
    return ChunkEnd::EndOfInput;
  }
  if (in.fail()) {
    // Full before the line ended: the rest of the line comes next.
    in.clear(in.rdstate() & ~std::ios::failbit);
    stored = taken;
    return ChunkEnd::ChunkFull;
  }
  stored = taken - 1;
  return ChunkEnd::Newline;
}

}  // namespace

// The line grows a chunk at a time; a long one's buffer is given back before
// the next line is read, so that it does not stay resident.
bool ReadLine(std::string& line) {
  constexpr size_t kKept = 1 << 20;
  if (line.capacity() > kKept) std::string().swap(line);
  line.clear();
  if (!std::cin.good()) {
    std::cin.setstate(std::ios::failbit);
    return false;
  }
  constexpr size_t kChunk = 16 * 1024;
  char chunk[kChunk];
  size_t stored = 0;
  for (;;) {
    const ChunkEnd end = TakeChunk(std::cin, chunk, kChunk, stored);
    line.append(chunk, stored);
    if (end == ChunkEnd::ChunkFull) continue;
    if (end == ChunkEnd::EndOfInput) {
      // Like std::getline: a line cut short by the end counts, and the end
      // of input shows; with nothing read, the read fails.
      if (line.empty()) {
        std::cin.setstate(std::ios::eofbit | std::ios::failbit);
        return false;
      }
      std::cin.clear(std::cin.rdstate() & ~std::ios::failbit);
      std::cin.setstate(std::ios::eofbit);
    }
    break;
  }
  return true;
}
