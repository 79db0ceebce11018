// The Windows new file of a write: made beside the old one, shared with no
// one, written, given the old file's group and access list and moved over
// it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/win32/wide_text.h"
#include "storage/metadata.h"
#include "storage/steps.h"
#include "storage/temporary_file.h"
#include "storage/win32/folder.h"
#include "storage/win32/held_open.h"
#include "storage/win32/metadata.h"
#include "storage/win32/properties.h"
#include "storage/win32/seams.h"
#include "storage/win32/security.h"
#include "storage/win32/write_all.h"

namespace storage {

MoveFileCall moveForReplacement = MoveFileExW;
CreateFileCall createForReplacement = CreateFileW;

namespace {

// Whether a path names more than the plain calls take: past MAX_PATH once
// made full, without the long-path prefix.
bool TooLongForPlainCalls(const std::wstring& path) {
  if (path.compare(0, 4, L"\\\\?\\") == 0) return false;
  const DWORD full = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  return full > MAX_PATH;  // counts its terminating null
}

HANDLE Handle(long long handle) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)); }

}  // namespace

WriteOutcome TemporaryFile::Create(const std::string& name) {
  const std::wstring wide = os::Widen(at_.folder->path + name);
  if (wide.empty()) return Outcome(Step::Create, ERROR_NO_UNICODE_TRANSLATION);
  if (TooLongForPlainCalls(wide)) return Outcome(Step::Create, ERROR_FILENAME_EXCED_RANGE);
  const bool matching = at_.kind == FileAtName::Kind::WritableFile;
  // CREATE_NEW fails on any existing entry; a reparse point (symbolic link)
  // at the name is opened as itself, never followed. Shared with no one:
  // while it is written and given the old file's group and access list, no
  // other program can open it, whatever its folder lets others do.
  const DWORD attributes = matching ? at_.facts.properties->attributes & kCarriedAttributes : 0;
  // The owner of a file may always read and change its descriptor.
  const DWORD access = GENERIC_WRITE | (matching ? READ_CONTROL | WRITE_DAC | WRITE_OWNER : 0);
  HANDLE handle = createForReplacement(wide.c_str(), access, 0, nullptr, CREATE_NEW,
                                       (attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL) |
                                           FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // A folder at the name gives access denied as well: the name is taken.
    if (error == ERROR_ACCESS_DENIED &&
        GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
      error = ERROR_ALREADY_EXISTS;
    }
    return Outcome(Step::Create, static_cast<int>(error));
  }
  handle_ = static_cast<long long>(reinterpret_cast<intptr_t>(handle));
  made_ = true;
  name_ = name;
  return {};
}

WriteOutcome TemporaryFile::Write(const std::string& bytes) {
  return Outcome(Step::Write, WriteAll(Handle(handle_), bytes));
}

WriteOutcome TemporaryFile::CopyMetadata() {
  const std::wstring like = os::Widen(at_.path);
  if (like.empty()) return Outcome(Step::Carry, ERROR_NO_UNICODE_TRANSLATION);
  return Outcome(Step::Carry, CarrySecurity(Handle(handle_), like));
}

WriteOutcome TemporaryFile::Flush() {
  return Outcome(Step::Flush,
                 FlushFileBuffers(Handle(handle_)) ? 0 : static_cast<int>(GetLastError()));
}

FileMetadata TemporaryFile::Metadata() const { return MetadataOfHandle(Handle(handle_)); }

WriteOutcome TemporaryFile::PutInPlace() {
  // Closed first: a file open unshared cannot be moved.
  const int closed = Close();
  if (closed != 0) return Outcome(Step::Write, closed);
  const std::wstring from = os::Widen(at_.folder->path + name_);
  const std::wstring to = os::Widen(at_.path);
  if (from.empty() || to.empty()) return Outcome(Step::Rename, ERROR_NO_UNICODE_TRANSLATION);
  const int error = WhileHeldOpen([&] {
    // Written through: the call returns once the move is on the disk.
    return moveForReplacement(from.c_str(), to.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : static_cast<int>(GetLastError());
  });
  if (error == 0) made_ = false;
  return Outcome(Step::Rename, error);
}


int TemporaryFile::Close() {
  if (handle_ < 0) return 0;
  const BOOL closed = CloseHandle(Handle(handle_));
  handle_ = -1;
  return closed ? 0 : static_cast<int>(GetLastError());
}

void TemporaryFile::Remove() {
  if (!made_) return;
  made_ = false;
  Close();
  const std::wstring path = os::Widen(at_.folder->path + name_);
  if (!path.empty()) DeleteFileW(path.c_str());
}

}  // namespace storage
