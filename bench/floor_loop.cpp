// The floor of a turn: only the system calls that an interactive chat loop
// under the game's contract cannot do without, and no streams. Each turn
// opens the moderation record, reads it (a read of a regular file that comes
// back short has reached the end, so a small record takes one read), closes
// it, and writes the echo of the last line together with the new prompt in
// one write, so that the prompt is out before the input is read: four calls.
// The input itself is taken in large blocks.
// run.sh pipes the same lines through this and through the game.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "plain_filter.h"

namespace {

using yardstick::HasBannedWord;

bool WriteAll(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Standard input in large blocks; lines of up to a block.
char input[1 << 16];
size_t inputStart = 0;
size_t inputEnd = 0;
bool inputEnded = false;

// The next line without its newline; false at the end of input.
bool NextLine(const char*& line, size_t& size) {
  for (;;) {
    const char* begin = input + inputStart;
    const void* newline = std::memchr(begin, '\n', inputEnd - inputStart);
    if (newline != nullptr) {
      line = begin;
      size = static_cast<size_t>(static_cast<const char*>(newline) - begin);
      inputStart += size + 1;
      return true;
    }
    if (inputEnded) {
      if (inputStart == inputEnd) return false;
      line = begin;
      size = inputEnd - inputStart;
      inputStart = inputEnd;
      return true;
    }
    std::memmove(input, begin, inputEnd - inputStart);
    inputEnd -= inputStart;
    inputStart = 0;
    if (inputEnd == sizeof input) return false;  // longer than a block: not this loop's job
    const ssize_t n = read(STDIN_FILENO, input + inputEnd, sizeof input - inputEnd);
    if (n <= 0) {
      inputEnded = true;
    } else {
      inputEnd += static_cast<size_t>(n);
    }
  }
}

}  // namespace

int main() {
  static char output[sizeof input + 64];
  size_t pending = 0;
  char record[8192];
  for (;;) {
    size_t recordSize = 0;
    const int fd = open("34fsosc.config", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      for (;;) {
        const size_t wanted = sizeof record - 1 - recordSize;
        const ssize_t n = wanted > 0 ? read(fd, record + recordSize, wanted) : 0;
        if (n <= 0) break;
        recordSize += static_cast<size_t>(n);
        if (static_cast<size_t>(n) < wanted) break;  // the end
      }
      close(fd);
    }
    record[recordSize] = '\0';
    if (std::strstr(record, "Banned: True") != nullptr) {
      std::memcpy(output + pending, "Banned.\n", 8);
      pending += 8;
    }

    std::memcpy(output + pending, "> ", 2);
    pending += 2;
    if (!WriteAll(output, pending)) return 1;
    pending = 0;

    const char* line;
    size_t size;
    if (!NextLine(line, size)) return 0;
    // "Load Game" leaves the character unnamed.
    static const char kEcho[] = "[Global] : ";
    static const char kCaught[] = "Banned word detected!\n";
    if (HasBannedWord(line, size)) {
      std::memcpy(output, kCaught, sizeof kCaught - 1);
      pending = sizeof kCaught - 1;
    } else {
      std::memcpy(output, kEcho, sizeof kEcho - 1);
      std::memcpy(output + sizeof kEcho - 1, line, size);
      output[sizeof kEcho - 1 + size] = '\n';
      pending = sizeof kEcho + size;
    }
  }
}
