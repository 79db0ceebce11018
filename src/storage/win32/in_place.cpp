// The Windows write in place: the file opened, truncated and written as
// fopen(name, "w") would.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "platform/win32/wide_text.h"
#include "storage/steps.h"
#include "storage/win32/held_open.h"
#include "storage/win32/seams.h"
#include "storage/win32/write_all.h"

namespace storage {

CreateFileCall openInPlace = CreateFileW;

namespace {

// The error of the call that just failed, or `otherwise` where it left none.
int LastErrorOr(DWORD otherwise) {
  const DWORD error = GetLastError();
  return static_cast<int>(error != ERROR_SUCCESS ? error : otherwise);
}

}  // namespace

WriteOutcome WriteInPlace(const FileAtName& at, const std::string& bytes) {
  const std::wstring wide = os::Widen(at.path);
  if (wide.empty()) return Outcome(Step::InPlace, ERROR_NO_UNICODE_TRANSLATION);
  // As a plain write opens it: created if absent, shared every way, so
  // that it opens while others read the file; a reparse point is opened as
  // itself and then refused, never followed. A program that holds the file
  // without sharing writing (a scanner) is waited out as a move waits it
  // out.
  HANDLE file = INVALID_HANDLE_VALUE;
  const int opened = WhileHeldOpen([&] {
    file = openInPlace(wide.c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
    return file != INVALID_HANDLE_VALUE ? 0 : static_cast<int>(GetLastError());
  });
  if (file == INVALID_HANDLE_VALUE) return Outcome(Step::InPlace, opened);
  BY_HANDLE_FILE_INFORMATION info;
  const DWORD type = GetFileType(file);
  const bool disk = type == FILE_TYPE_DISK;
  const DWORD refused = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  const bool writable = type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE ||
                        (disk && GetFileInformationByHandle(file, &info) &&
                         (info.dwFileAttributes & refused) == 0);
  // Never written: a folder, a link. Truncated only once it is known to be
  // an ordinary file; only that has anything to flush.
  int error = writable ? 0 : LastErrorOr(ERROR_INVALID_FUNCTION);
  if (error == 0 && disk && !SetEndOfFile(file)) error = LastErrorOr(ERROR_INVALID_FUNCTION);
  if (error == 0) error = WriteAll(file, bytes);
  if (error == 0 && disk && !FlushFileBuffers(file)) error = LastErrorOr(ERROR_INVALID_FUNCTION);
  if (!CloseHandle(file) && error == 0) error = static_cast<int>(GetLastError());
  return Outcome(Step::InPlace, error);
}

}  // namespace storage
