// The start-up sweep of temporary files that killed runs left behind.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "storage/data_files.h"
#include "storage/processes.h"
#include "storage/steps.h"
#include "storage/temporary_file.h"

namespace storage {
namespace {

// How long a temporary file must have been left unchanged before it counts
// as a leftover.
constexpr std::chrono::seconds kQuietTime{60};

// Removes from `folder` the leftovers of writes of the files named `names`
// there.
void ClearLeftoversIn(const std::filesystem::path& folder, const std::vector<std::string>& names) {
  const unsigned long self = CurrentProcessId();
  std::error_code error;
  std::vector<std::filesystem::path> leftovers;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string entryName = entry->path().filename().u8string();
    for (const std::string& name : names) {
      unsigned long writer = 0;
      if (!IsTemporaryFileOf(entryName, name, writer)) continue;
      // This process writes one file at a time and is between writes now,
      // so a file of its own id is a leftover of an earlier process that had
      // the same id. Any other is cleared only once its writer has ended.
      if (writer != self && ProcessMayBeAlive(writer)) continue;
      std::error_code statusError;
      if (std::filesystem::symlink_status(entry->path(), statusError).type() !=
          std::filesystem::file_type::regular) {
        continue;
      }
      // A copy this machine cannot see (in another container, on another
      // machine sharing the folder) may have the same id or one that looks
      // ended: a file changed within the last minute may still be its write
      // in flight. A write lasts milliseconds, so an older one is a leftover.
      const auto changed = std::filesystem::last_write_time(entry->path(), statusError);
      if (statusError || changed > std::filesystem::file_time_type::clock::now() - kQuietTime) {
        continue;
      }
      leftovers.push_back(entry->path());
    }
  }
  for (const std::filesystem::path& leftover : leftovers) RemoveFile(leftover.u8string());
}

}  // namespace
}  // namespace storage

void ClearLeftoverTemporaryFiles() {
  // Paths cross the system layer as UTF-8, and std::filesystem takes and
  // gives them as UTF-8 only through u8path and u8string (a narrow string is
  // read in the system's code page on Windows). The working folder, and the
  // folders the data files' links lead to, where their writes make their
  // temporary files.
  std::map<std::filesystem::path, std::vector<std::string>> folders;
  for (const char* name : {SaveFileName, ReadmeFileName, BanRecordFileName}) {
    folders["."].push_back(name);
    const storage::LinkTarget found = storage::WhereLinksLead(name);
    if (found.path == name || !found.fileOrNothing) continue;
    const std::filesystem::path target = std::filesystem::u8path(found.path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::vector<std::string>& names = folders[folder];
    const std::string targetName = target.filename().u8string();
    if (std::find(names.begin(), names.end(), targetName) == names.end()) {
      names.push_back(targetName);
    }
  }
  for (const auto& folder : folders) storage::ClearLeftoversIn(folder.first, folder.second);
}

