// How Windows holds the folder a write works in.
#pragma once

#include <string>

#include "storage/steps.h"

namespace storage {

// Its path, ending in a separator (empty for the current folder). The
// Windows calls the writer uses take paths, not folder handles.
struct Folder {
  std::string path;
};

}  // namespace storage
