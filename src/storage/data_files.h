// The game's data files: each is written whole (replaced atomically when a
// new file can be shown to match the old one), and read back line by line.
#pragma once

#include <string>
#include <string_view>

#include "platform/os.h"

// Fixed names in the current working directory.
extern const char* const SaveFileName;
extern const char* const ReadmeFileName;
extern const char* const BanRecordFileName;

// Writes `text` to the named file (newlines become the platform's line
// ending). A symbolic link at the name is followed and the file it points to
// is written; the link itself stays. The file is replaced only when a new
// file can be shown to match it in everything but its contents: the text
// goes to a temporary file in the same folder, under a name no other writer
// uses, which no one else can open until it is complete and has all of the
// old file's metadata; its metadata is then compared with the old file's
// and it is renamed over it, so that a crash leaves either the old file or
// the new one, never a partial one. In every other case the file is written
// exactly as fopen(name, "w") would write it: in place (or, when only the
// temporary file's name was in the way, created under its own name), and a
// device or named pipe at the name directly, never waiting for a reader. A
// read-only file, a directory or anything else at the name is left alone.
// Returns true once the write is on the disk. On failure returns false, and
// the old file is as it was, unless a write in place was cut short or the
// rename's result could not be confirmed.
bool ReplaceDataFile(const std::string& name, const std::string& text);

// Whether a new file may replace an old one, decided here and nowhere else,
// from the metadata the platform reports for both. First, whether any new
// file could: the old file's metadata was read in full and it has no other
// hard link (which a replacement would cut off).
bool AnyNewFileCouldReplace(const os::FileMetadata& old);
// Then whether this new file does: it has a single link and all of its
// metadata equals the old file's. Asked too, just before the rename, of
// the file at the name then: whether it still passes for the one looked at.
bool NewFileMatches(const os::FileMetadata& made, const os::FileMetadata& old);

// The name of one write's temporary file: NAME.PID-N.tmp, with the writer's
// process id and a number that is counted up while the name is taken.
std::string TemporaryFileName(const std::string& name, unsigned long processId, unsigned suffix);
// Whether `entry` is exactly such a name for the data file `name`; if so,
// sets `processId` to the id of the process that wrote it.
bool IsTemporaryFileOf(const std::string& entry, const std::string& name,
                       unsigned long& processId);

// Deletes the temporary files that killed runs left behind, in the current
// folder and in the folders the data files' symbolic links point to: regular
// files named as above for one of the data files, whose writer is no longer
// running and which have not changed for a minute. A temporary file that
// another running copy of the game is still writing is never touched, even
// when this copy cannot see that copy's processes, nor is any other file.
void ClearLeftoverTemporaryFiles();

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

  os::TextFile file_;
  std::string long_;  // a line longer than what is left of the buffer
  char buffer_[8192];
  size_t pos_ = 0;
  size_t end_ = 0;
};
