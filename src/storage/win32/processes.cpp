// What the Windows writer asks of processes and entries for its temporary
// files.
#include "storage/processes.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <limits>
#include <string>

#include "platform/win32/wide_text.h"

namespace storage {

bool RemoveFile(const std::string& path) {
  const std::wstring wide = os::Widen(path);
  if (wide.empty()) return false;
  if (DeleteFileW(wide.c_str())) return true;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

bool ProcessMayBeAlive(unsigned long id) {
  if (id == 0 || id > std::numeric_limits<DWORD>::max()) return true;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  // No such process is the only answer that rules one out: a process this
  // one may not open (access denied, another user's) is running.
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

}  // namespace storage
