// What Windows shows of a file that a replacement must show too.
#pragma once

#include <string>

#include "storage/metadata.h"

namespace storage {

struct FileProperties {
  // The file attributes compared (hidden, system, not indexed, compressed,
  // encrypted).
  unsigned long attributes = 0;
  // The owner and group from the security descriptor (the bytes of their
  // SIDs), and its access list (whether it inherits, then each entry).
  std::string owner;
  std::string group;
  std::string access;
  // The names of any alternate data streams, one per line.
  std::string streams;
};

}  // namespace storage
