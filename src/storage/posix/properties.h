// What Linux shows of a file that a replacement must show too.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "storage/metadata.h"

namespace storage {

struct FileProperties {
  unsigned mode = 0;  // all twelve mode bits, set-id and sticky bits included
  unsigned owner = 0;
  unsigned group = 0;
  // The inode flags from FS_IOC_GETFLAGS (append-only, no-copy-on-write, ...);
  // 0 where the file system has none.
  unsigned flags = 0;
  // The values from FS_IOC_FSGETXATTR (XFS's flags and extent sizes, the
  // project id); 0 where the file system has none.
  unsigned extendedFlags = 0;
  unsigned extentSize = 0;
  unsigned projectId = 0;
  unsigned copyOnWriteExtentSize = 0;
  // Every extended attribute and its value, sorted by name (the access list
  // and security labels included).
  std::vector<std::pair<std::string, std::string>> attributes;
};

}  // namespace storage
