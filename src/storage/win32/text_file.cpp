// A data file read as text on Windows, as the C runtime's text mode reads
// it.
#include "storage/text_file.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/win32/wide_text.h"

namespace storage {

TextFile::TextFile(const std::string& path) {
  const std::wstring wide = os::Widen(path);
  if (wide.empty()) return;
  // Shared every way, so that the game's own reader hinders a writer (or
  // anything renaming or deleting the file) as little as Windows allows.
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open at all.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // Only a file on a disk: never a device (NUL, the console) or a pipe. The
  // one question asked of the name, once: a disk file's read then settles
  // its end by itself.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return;
  }
  handle_ = static_cast<long long>(reinterpret_cast<intptr_t>(file));
  checked_ = true;
}

TextFile::~TextFile() {
  if (handle_ >= 0) CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle_)));
}

namespace {

// Up to `size` bytes from where the file stands; 0 at its end or on an
// error. No OVERLAPPED: with one, wine asks its server to post a completion
// after every read, one more call into the system.
DWORD ReadSome(HANDLE file, char* buffer, DWORD size) {
  DWORD n = 0;
  if (!ReadFile(file, buffer, size, &n, nullptr)) return 0;
  return n;
}

// Puts the last byte read back, for the next read to take first.
bool StepBack(HANDLE file) {
  LARGE_INTEGER back;
  back.QuadPart = -1;
  return SetFilePointerEx(file, back, nullptr, FILE_CURRENT) != 0;
}

const char kCtrlZ = '\x1a';

}  // namespace

// The text of the file as the C runtime's text mode gives it: each "\r\n"
// comes out as "\n", any other '\r' as it is, and a Ctrl-Z byte ends the
// file. A read of a disk file that comes back short has reached the end: a
// small record costs the open, the type query, one read and the close. Only
// a '\r' that ends a full read (its "\n" may come next) costs more: it is
// put back, to be read again first by the next read, as the C runtime does.
size_t TextFile::Read(char* buffer, size_t capacity) {
  if (handle_ < 0 || ended_ || capacity == 0) return 0;
  HANDLE file = reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle_));
  const DWORD wanted = static_cast<DWORD>(capacity < (1u << 30) ? capacity : (1u << 30));
  size_t out = 0;
  while (out == 0 && !ended_) {
    const DWORD n = ReadSome(file, buffer, wanted);
    if (n < wanted) ended_ = true;
    size_t raw = n;
    if (!ended_ && buffer[raw - 1] == '\r') {
      if (raw > 1) {
        if (StepBack(file)) {
          --raw;
        } else {
          ended_ = true;  // cannot be put back: the read ends after it
        }
      } else {
        // A buffer of one byte holds the '\r' alone: look at the next one.
        char next = 0;
        if (ReadSome(file, &next, 1) == 1) {
          if (next == '\n') {
            buffer[0] = '\n';
            consumed_ += 2;
            return 1;
          }
          if (!StepBack(file)) ended_ = true;
        }
      }
    }
    size_t i = 0;
    for (; i < raw; ++i) {
      const char c = buffer[i];
      if (c == kCtrlZ) {
        ended_ = true;
        break;
      }
      if (c == '\r' && i + 1 < raw && buffer[i + 1] == '\n') continue;
      buffer[out++] = c;
    }
    consumed_ += i;
  }
  return out;
}

}  // namespace storage
