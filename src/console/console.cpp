#include "console/console.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/os.h"

namespace {

// The get and put areas of a stream buffer, used where they lie, as sgetc
// and sputc use them. Their pointers are protected members; a pointer to
// member named through a class derived from std::streambuf reaches them on
// any stream buffer.
struct BufferAreas : std::streambuf {
  static const char* NextIn(std::streambuf& buffer) { return (buffer.*&BufferAreas::gptr)(); }
  static const char* EndIn(std::streambuf& buffer) { return (buffer.*&BufferAreas::egptr)(); }
  static void SkipIn(std::streambuf& buffer, size_t count) {
    (buffer.*&BufferAreas::gbump)(static_cast<int>(count));
  }
  static char* NextOut(std::streambuf& buffer) { return (buffer.*&BufferAreas::pptr)(); }
  static size_t RoomOut(std::streambuf& buffer) {
    return static_cast<size_t>((buffer.*&BufferAreas::epptr)() - NextOut(buffer));
  }
  static void SkipOut(std::streambuf& buffer, size_t count) {
    (buffer.*&BufferAreas::pbump)(static_cast<int>(count));
  }
};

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
  // A stream in error, tied, or flushed after every output: the stream's own
  // write knows what each of those means.
  if (!std::cout.good() || std::cout.tie() != nullptr ||
      (std::cout.flags() & std::ios::unitbuf) != 0) {
    for (const std::string_view piece : pieces) {
      std::cout.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
    return;
  }
  std::streambuf& out = *std::cout.rdbuf();
  size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  if (size <= BufferAreas::RoomOut(out)) {
    char* at = BufferAreas::NextOut(out);
    for (const std::string_view piece : pieces) {
      if (piece.empty()) continue;  // may have no data at all
      std::memcpy(at, piece.data(), piece.size());
      at += piece.size();
    }
    BufferAreas::SkipOut(out, size);
    return;
  }
  // Too much for what is left of the buffer: the buffer's own way, which
  // writes out what it holds and takes a large piece past it.
  for (const std::string_view piece : pieces) {
    const auto pieceSize = static_cast<std::streamsize>(piece.size());
    if (out.sputn(piece.data(), pieceSize) != pieceSize) {
      std::cout.setstate(std::ios::badbit);
      return;
    }
  }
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

// What an input sentry does before a read: the tied output is flushed, so
// that a prompt is on the screen before the game waits for the answer.
void FlushTiedOutput(std::istream& in) {
  std::ostream* tied = in.tie();
  if (tied == nullptr) return;
  // A stream in error or tied itself: its own flush knows what that means.
  if (!tied->good() || tied->tie() != nullptr) {
    tied->flush();
    return;
  }
  if (tied->rdbuf()->pubsync() == -1) tied->setstate(std::ios::badbit);
}

// How one read of at most a chunk ended.
enum class ChunkEnd { Newline, ChunkFull, EndOfInput };

// Up to `most` characters of the current line, straight from the shared
// input buffer: `chunk` points at them there, valid until the next read, and
// `stored` is how many they are; a newline is taken but not counted.
ChunkEnd TakeChunk(std::streambuf& in, size_t most, const char*& chunk, size_t& stored) {
  stored = 0;
  using Traits = std::streambuf::traits_type;
  // Fills an empty buffer. A read error (a file buffer throws on one) ends
  // the input as the end does, and marks the stream bad, as a stream's own
  // read would.
  Traits::int_type next;
  try {
    next = in.sgetc();
  } catch (...) {
    std::cin.setstate(std::ios::badbit);
    return ChunkEnd::EndOfInput;
  }
  if (Traits::eq_int_type(next, Traits::eof())) return ChunkEnd::EndOfInput;
  chunk = BufferAreas::NextIn(in);
  const size_t available = std::min(static_cast<size_t>(BufferAreas::EndIn(in) - chunk), most);
  const void* newline = std::memchr(chunk, '\n', available);
  if (newline == nullptr) {
    stored = available;
    BufferAreas::SkipIn(in, available);
    return ChunkEnd::ChunkFull;
  }
  stored = static_cast<size_t>(static_cast<const char*>(newline) - chunk);
  BufferAreas::SkipIn(in, stored + 1);
  return ChunkEnd::Newline;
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
  FlushTiedOutput(std::cin);
  std::streambuf& in = *std::cin.rdbuf();
  constexpr size_t kChunk = 16 * 1024;
  const char* chunk = nullptr;
  size_t stored = 0;
  std::vector<std::string> pieces;
  size_t total = 0;
  for (;;) {
    const ChunkEnd end = TakeChunk(in, kChunk, chunk, stored);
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
      // Like std::getline: a line cut short by the end counts, and the end
      // of input shows; with nothing read, the read fails.
      if (line.empty() && total == 0) {
        std::cin.setstate(std::ios::eofbit | std::ios::failbit);
        return false;
      }
      std::cin.setstate(std::ios::eofbit);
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
