// Fresh temporary folders and a working folder held for a while: what the
// unit, end-to-end, fuzz and bench code all stand in.
#pragma once

#include <string>

namespace support {

// Who may enter a TempFolder.
enum class Access {
  Owner,  // its owner alone, as mkdtemp makes a folder
  Umask   // whoever the umask lets in: a test's unprivileged child reaches it
};

// A fresh folder under the temporary folder (TMPDIR), removed with all it
// holds when the object goes, unless Keep() was called (its path is then
// printed). Permissions a test took away are given back first, so that the
// removal reaches everything.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix, Access access = Access::Owner);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Keeps the folder for inspection.
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

// Makes `folder` the working folder while alive, then returns to the one
// before.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& folder);
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::string previous_;
};

}  // namespace support
