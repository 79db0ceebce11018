// What the start-up sweep and the temporary files' names ask of the
// system's processes and entries: storage/posix/processes.cpp,
// storage/win32/processes.cpp.
#pragma once

#include <string>

namespace storage {

// The id of the running process.
unsigned long CurrentProcessId();

// False only when no process with this id is running on this machine; true
// when one is, or when the system cannot tell (so that the caller never
// deletes another running copy's temporary file).
bool ProcessMayBeAlive(unsigned long id);

// Deletes a file or symbolic link (never a directory). True when nothing is
// left at `path`.
bool RemoveFile(const std::string& path);

}  // namespace storage
