// A file read as text, for the line reader: storage/posix/text_file.cpp,
// storage/win32/text_file.cpp.
#pragma once

#include <cstddef>
#include <string>

namespace storage {

// A regular file (or a symbolic link to one) opened for reading as text:
// the platform's line endings come out as "\n" (on Windows as the C
// runtime's text mode reads them: "\r\n" as "\n", and a Ctrl-Z byte ends
// the file). A directory, a named pipe or a device is treated as a file that
// cannot be opened, so that reading never blocks and never goes on forever.
// On Linux that may only be found out by the first Read: until then IsOpen()
// can be true of such a name, and it turns false once Read has returned 0.
class TextFile {
 public:
  explicit TextFile(const std::string& path);
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  bool IsOpen() const { return handle_ >= 0; }
  // Up to `capacity` bytes of text; 0 at the end of the file or on a read
  // error, and on every call after that.
  size_t Read(char* buffer, size_t capacity);

 private:
  long long handle_ = -1;  // the system's descriptor or handle; negative when closed
  unsigned long long consumed_ = 0;  // bytes of the file taken so far
  bool checked_ = false;             // known to be a regular file
  bool ended_ = false;
};

}  // namespace storage
