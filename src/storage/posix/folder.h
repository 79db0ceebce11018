// How Linux holds the folder a write works in.
#pragma once

#include <string>

#include "storage/posix/file_descriptor.h"
#include "storage/steps.h"

namespace storage {

// Kept open from InspectName until the rename, so that every step works in
// the same folder even if its path changes.
struct Folder {
  FileDescriptor fd;
  // True when the folder is open for reading, which syncing it and reading
  // its flags need; a folder the player may enter and write but not list is
  // opened with O_PATH only.
  bool readable = false;
  // Set only when the name's links lead to something no path can name (a
  // link to a pipe, such as /dev/stdout): the name as given, which is then
  // opened the way fopen opens it, following its links.
  std::string givenName;
};

}  // namespace storage
