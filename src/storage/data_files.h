// The game's data files, each written whole (replaced atomically where a new
// file is shown to pass for the old one), and read back line by line.
#pragma once

#include <string>
#include <string_view>

#include "platform/os.h"

// Fixed names in the current working directory.
extern const char* const SaveFileName;
extern const char* const ReadmeFileName;
extern const char* const BanRecordFileName;

// Writes the named file with `text` (its newlines stored as the platform's
// line ending). A symbolic link at the name is followed to the file it leads
// to, which is written; the link stays. The file is replaced only when a new
// one is shown to pass for it but for its bytes: the new content goes to a
// temporary file beside it, of a name no other writer uses, that no one else
// can open until it is complete and given everything of the old file; it is
// then compared with the old one and renamed over it, so that a crash leaves
// the old file or the new one, never a partial one. Everywhere else the file
// is written exactly as a plain truncate-and-write would write it: in place
// (or, where only the temporary's name stood in the way, created at its own
// name), and a device or named pipe at the name as it stands, never waiting
// for a reader. A read-only file, a directory, or anything else at the name
// is kept. True once the write is on the disk; on failure false, with the
// old file as it was unless a write in place was cut short or the new file
// could not be made sure of after its rename.
bool ReplaceDataFile(const std::string& name, const std::string& text);

// Whether a new file may take an old one's name: the one place this is
// decided, from what the platform shows of both, in two questions. Whether
// any new file ever could: the old file has one name and all of it could be
// read.
bool AnyNewFileCouldPassFor(const os::FileFacts& old);
// Whether this one does: every property the platform shows the same.
bool NewFilePassesFor(const os::FileFacts& made, const os::FileFacts& old);

// The temporary file of one write: NAME.PID-N.tmp, with the writer's process
// id and a number counted up past names found taken.
std::string TemporaryFileName(const std::string& name, unsigned long processId, unsigned suffix);
// Whether `entry` is exactly such a name for the data file `name`; if so,
// sets `processId` to its writer's.
bool IsTemporaryFileOf(const std::string& entry, const std::string& name,
                       unsigned long& processId);

// Removes from the working folder, and from the folders the data files'
// symbolic links lead to, the temporary files that killed runs left behind:
// regular files named as above for one of the data files, whose writer is no
// longer running and which have not changed for a minute. Another live
// copy's file in flight is never touched, even one of a copy whose processes
// this one cannot see, nor any entry of another name.
void ClearLeftoverTemporaryFiles();

// Reads a text file one line at a time. Lines end at a newline, which is not
// part of the line; a last line without one still counts. Only a regular
// file opens: a directory, FIFO or device at the name reads as "cannot be
// opened", which IsOpen() is sure to show once Next has returned false.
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

  os::TextFile file_;
  std::string long_;  // a line longer than what is left of the buffer
  char buffer_[8192];
  size_t pos_ = 0;
  size_t end_ = 0;
};
