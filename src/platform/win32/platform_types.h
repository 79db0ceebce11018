// The Windows versions of the types the data-file writer uses: the folder
// it works in, the new file it writes, and the file metadata it compares.
// Included only through platform/os.h.
#pragma once

#include <string>

namespace os {

// The folder a write works in: its path, ending in a separator (empty for
// the current folder). The Windows calls the writer uses take paths, not
// folder handles.
struct Folder {
  std::string path;
};

// The new file of one write: its handle while it is open, and its path.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  void* handle = nullptr;  // a HANDLE; null when closed
  std::wstring path;
  // 0, or GetLastError() of a close that failed.
  unsigned long Close();
};

// The metadata a replacement must have too, as Windows reports it.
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

inline bool operator==(const FileProperties& a, const FileProperties& b) {
  return a.attributes == b.attributes && a.owner == b.owner && a.group == b.group &&
         a.access == b.access && a.streams == b.streams;
}

}  // namespace os
