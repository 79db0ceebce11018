// Windows: the writer's folder and new file, and what a file shows, in the
// system's own terms. Included through platform/os.h only.
#pragma once

#include <string>

namespace os {

// The folder a write works in: its path, ending in a separator (empty for
// the working folder). Windows' calls go by name.
struct Folder {
  std::string path;
};

// The new file of one write: its handle while open, and its path.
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

// What a file shows that a replacement must keep.
struct FileProperties {
  // The file attributes compared (hidden, system, not indexed, compressed,
  // encrypted).
  unsigned long attributes = 0;
  // The security descriptor's owner and group (their SIDs' bytes), and its
  // access list (whether it inherits, then each entry).
  std::string owner;
  std::string group;
  std::string access;
  // The names of any alternate data streams, one a line.
  std::string streams;
};

inline bool operator==(const FileProperties& a, const FileProperties& b) {
  return a.attributes == b.attributes && a.owner == b.owner && a.group == b.group &&
         a.access == b.access && a.streams == b.streams;
}

}  // namespace os
