// The game's data files read back line by line.
#pragma once

#include <string>
#include <string_view>

#include "storage/text_file.h"

// Reads a text file one line at a time. Lines end at a newline, which is not
// part of the line; a last line without one still counts. Only a regular
// file opens: a directory, named pipe or device at the name is treated as a
// file that cannot be opened, which IsOpen() shows at the latest once Next
// has returned false.
class LineReader {
 public:
  explicit LineReader(const char* name) : file_(name) {}

  // False when the name did not open, or reading found no regular file.
  bool IsOpen() const { return file_.IsOpen(); }
  // The next line, valid until the next call; false at the end of the file
  // (or on a read error), with `line` empty.
  bool Next(std::string_view& line);

 private:
  bool Refill();

  storage::TextFile file_;
  std::string long_;  // a line longer than what is left of the buffer
  char buffer_[8192];
  size_t pos_ = 0;
  size_t end_ = 0;
};
