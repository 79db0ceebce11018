// The game's data files, each replaced whole and atomically, and read back
// line by line.
#pragma once

#include <string>

#include "platform/os.h"

// Fixed names in the current working directory.
extern const char* const SaveFileName;
extern const char* const ReadmeFileName;
extern const char* const BanRecordFileName;

// Replaces the named file with `text` (its newlines stored as the platform's
// line ending). The new content goes to a temporary file beside the target
// that is then renamed over it, so a crash leaves the old file or the new
// one, never a partial one, and a symbolic link at the name is replaced
// rather than followed. On failure the old file is untouched and false is
// returned.
bool ReplaceDataFile(const std::string& name, const std::string& text);

// Reads a text file one line at a time. Lines end at a newline, which is not
// part of the line; a last line without one still counts. Only a regular
// file opens: a directory, FIFO or device at the name reads as "cannot be
// opened".
class LineReader {
 public:
  explicit LineReader(const char* name) : file_(name) {}

  bool IsOpen() const { return file_.IsOpen(); }
  // False at the end of the file (or on a read error).
  bool Next(std::string& line);

 private:
  bool Refill();

  os::TextFile file_;
  char buffer_[8192];
  size_t pos_ = 0;
  size_t end_ = 0;
};
