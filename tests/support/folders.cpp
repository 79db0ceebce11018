/*
 * Creates randomly named folders that are removed with their owner, and switches the process-wide
 * working folder for a scope. A WorkingFolder inside a TempFolder should end first, so that the
 * folder being removed is no longer the current one.
 */
#include "support/folders.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace support {

TempFolder::TempFolder(const std::string& prefix, Access access) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const fs::path parent = fs::temp_directory_path();
  // A name already taken is passed over; a parent that takes no folder at
  // all ends the attempts.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = parent / (prefix + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      if (access == Access::Owner) {
        // create_directory leaves the mode to the umask, so the owner-only mode (0700) is set
        // afterwards.
        fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, error);
      }
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder in " + parent.string());
}

TempFolder::~TempFolder() {
  if (keep_) {
    std::printf("Kept the working folder for inspection: %s\n", path_.c_str());
    return;
  }
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(path_, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code ignored;
    // Setting permissions follows links, so a link is skipped lest its target, perhaps outside
    // this folder, be changed.
    if (!it->is_symlink(ignored)) {
      // Done before increment() descends, so that a subfolder with mode 000 can still be listed.
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(path_, error);
}

WorkingFolder::WorkingFolder(const std::string& folder) : previous_(fs::current_path().string()) {
  fs::current_path(folder);
}

WorkingFolder::~WorkingFolder() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

}  // namespace support
