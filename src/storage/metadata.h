// What the system shows of a file that a replacement must show too, and the
// one judgement of whether a new file may take an old one's name.
#pragma once

#include "storage/system_type.h"

namespace storage {

// Everything of a file but its contents, times and number of names, in the
// system's own terms: storage/posix/properties.h, storage/win32/properties.h.
struct FileProperties;
bool operator==(const FileProperties& a, const FileProperties& b);

struct FileMetadata {
  // False when some of the metadata could not be read; `error` then holds
  // why (errno, GetLastError()).
  bool known = false;
  int error = 0;
  unsigned long hardLinks = 0;  // how many directory entries name the file
  SystemType<FileProperties> properties;
};

// Whether a new file may replace an old one, decided here and nowhere else,
// from the metadata the system reports for both. First, whether any new
// file could: the old file's metadata was read in full and it has no other
// hard link (which a replacement would cut off).
bool AnyNewFileCouldReplace(const FileMetadata& old);
// Then whether this new file does: it has a single link and all of its
// metadata equals the old file's. Asked too, just before the rename, of
// the file at the name then: whether it still passes for the one looked at.
bool NewFileMatches(const FileMetadata& made, const FileMetadata& old);

}  // namespace storage
