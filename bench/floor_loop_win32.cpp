// The floor of a turn on Windows: floor_loop.cpp's loop with the calls into
// the system a chat turn there cannot do without, and no C runtime I/O. Each
// turn opens the moderation record (CreateFileW), asks once what it is
// (GetFileType: a device or a pipe is no record), reads it (one ReadFile: a
// read of a disk file that comes back short has reached the end), closes it,
// and writes the echo of the last line together with the new prompt in one
// WriteFile, so that the prompt is out before the input is read: five calls.
// The input itself is taken in large blocks. The text is the game's: "\r\n"
// in the input is read as "\n", and every "\n" written goes out as "\r\n", as
// the C runtime's text mode writes the game's output.
// run_win32.sh pipes the same lines through this and through the game under
// wine.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>

#include "plain_filter.h"

namespace {

using yardstick::HasBannedWord;

HANDLE in;
HANDLE out;

bool WriteAll(const char* data, DWORD size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(out, data, size, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// Standard input in large blocks; lines of up to a block.
char input[1 << 16];
size_t inputStart = 0;
size_t inputEnd = 0;
bool inputEnded = false;

// The next line without its line ending; false at the end of input.
bool NextLine(const char*& line, size_t& size) {
  for (;;) {
    const char* begin = input + inputStart;
    const void* newline = std::memchr(begin, '\n', inputEnd - inputStart);
    if (newline != nullptr || inputEnded) {
      if (newline == nullptr && inputStart == inputEnd) return false;
      const char* end = newline != nullptr ? static_cast<const char*>(newline) : input + inputEnd;
      line = begin;
      size = static_cast<size_t>(end - begin);
      inputStart += size + (newline != nullptr ? 1 : 0);
      if (size > 0 && line[size - 1] == '\r') --size;
      return true;
    }
    std::memmove(input, begin, inputEnd - inputStart);
    inputEnd -= inputStart;
    inputStart = 0;
    if (inputEnd == sizeof input) return false;  // longer than a block: not this loop's job
    DWORD n = 0;
    if (!ReadFile(in, input + inputEnd, static_cast<DWORD>(sizeof input - inputEnd), &n, nullptr) ||
        n == 0) {
      inputEnded = true;
    } else {
      inputEnd += n;
    }
  }
}

}  // namespace

int main() {
  in = GetStdHandle(STD_INPUT_HANDLE);
  out = GetStdHandle(STD_OUTPUT_HANDLE);
  static char output[sizeof input + 64];
  DWORD pending = 0;
  char record[8192];
  for (;;) {
    DWORD recordSize = 0;
    HANDLE file = CreateFileW(L"34fsosc.config", GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      if (GetFileType(file) == FILE_TYPE_DISK &&
          !ReadFile(file, record, sizeof record - 1, &recordSize, nullptr)) {
        recordSize = 0;
      }
      CloseHandle(file);
    }
    record[recordSize] = '\0';
    if (std::strstr(record, "Banned: True") != nullptr) {
      std::memcpy(output + pending, "Banned.\r\n", 9);
      pending += 9;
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
    static const char kCaught[] = "Banned word detected!\r\n";
    if (HasBannedWord(line, size)) {
      std::memcpy(output, kCaught, sizeof kCaught - 1);
      pending = sizeof kCaught - 1;
    } else {
      std::memcpy(output, kEcho, sizeof kEcho - 1);
      std::memcpy(output + sizeof kEcho - 1, line, size);
      std::memcpy(output + sizeof kEcho - 1 + size, "\r\n", 2);
      pending = static_cast<DWORD>(sizeof kEcho - 1 + size + 2);
    }
  }
}
