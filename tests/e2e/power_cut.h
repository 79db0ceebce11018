// What a power cut can leave of a traced run. The model: every call changes
// what programs see at once, but the disk only as the calls that make things
// durable say. A file's bytes reach it at the file's fsync; a name created,
// renamed or removed reaches it at its folder's fsync. Until then each such
// change is pending, and a cut lands any combination of them: a file's
// pending writes as any prefix (the last one possibly in part), each pending
// change of a name (a rename whole) or not at all.
//
// The replay checks, after every call, each data file: in every state a cut
// there can leave, its name leads to its old content or its new content,
// whole (unless it is written in place, which tears as plain writing does);
// and whenever the program writes to standard output or error, every data
// file is on the disk exactly as programs see it, so that nothing is
// reported before it is durable.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "syscall_trace.h"

namespace e2e {

// A data file to check: its absolute path and whether it may be written in
// place (then only checked for being durable before anything is reported).
struct WatchedFile {
  std::string path;
  bool inPlace = false;
};

struct ReplayResult {
  std::vector<std::string> problems;  // empty when the run passed
  // How each data file was written, to show the trace held the writes.
  std::vector<int> replacements;   // renames onto it
  std::vector<int> inPlaceWrites;  // writes to it, opened at its path or by a link
  int reports = 0;                 // writes to standard output or error
  // What programs saw at the end, by data file (nullopt: no file).
  std::vector<std::optional<std::string>> finalContents;
};

// Everything under the followed folder before the run: each regular file's
// path and bytes; a hard link names the path of the file's first name.
struct StartingFile {
  std::string path;
  std::string bytes;
  std::string linkedTo;  // empty, or an earlier path of the same file
};

// Replays `calls` of a program whose working folder was `workingFolder`,
// following the files under `tracked` (absolute paths with no symbolic
// links in them; the working folder may lie inside it).
ReplayResult ReplayPowerCuts(const std::vector<TracedCall>& calls,
                             const std::string& workingFolder, const std::string& tracked,
                             const std::vector<StartingFile>& before,
                             const std::vector<WatchedFile>& watched);

}  // namespace e2e
