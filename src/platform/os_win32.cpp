// Windows implementation of the platform interface. Paths cross the
// interface as UTF-8 and are handed to the wide-character calls.
#include "platform/os.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>

namespace os {

const char* const kTextNewline = "\r\n";

namespace {

// Empty on text that is not valid UTF-8 (or on an empty input); callers
// treat an empty wide path as a failure.
std::wstring Widen(const std::string& text) {
  if (text.empty() || text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return std::wstring();
  }
  const int length = static_cast<int>(text.size());
  const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length,
                                       nullptr, 0);
  if (wide <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, &out[0], wide);
  return out;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty() || text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return std::string();
  }
  const int length = static_cast<int>(text.size());
  const int narrow =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (narrow <= 0) return std::string();
  std::string out(static_cast<size_t>(narrow), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, &out[0], narrow, nullptr, nullptr);
  return out;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "C:\..." or a UNC path "\\server\share\...": never resolved against the
// working folder or the library search path.
bool IsAbsolute(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && IsSeparator(path[2])) {
    return (path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z');
  }
  return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

}  // namespace

std::string ProgramDirectory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    // Truncated: try again with room to spare.
    if (buffer.size() >= 32768) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  const size_t slash = buffer.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return std::string();
  return Narrow(buffer.substr(0, slash + 1));
}

std::string NativePath(const std::string& backslashPath) { return backslashPath; }

bool ProbeLibrary(const std::string& path, const char* exportName) {
  const std::wstring wide = Widen(path);
  if (!IsAbsolute(wide)) return false;
  // No system dialog of its own when the file is missing or no library:
  // the game's message box is the only report.
  DWORD previousMode = 0;
  const BOOL modeSet =
      SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  // A full path: the loader opens that file and searches nowhere. The module
  // is never freed.
  HMODULE module = LoadLibraryW(wide.c_str());
  if (modeSet) SetThreadErrorMode(previousMode, nullptr);
  if (module == nullptr) return false;
  return GetProcAddress(module, exportName) != nullptr;
}

void ShowErrorBox(const char* caption, const char* text) {
  std::cout.flush();
  const std::wstring wideCaption = Widen(caption);
  const std::wstring wideText = Widen(text);
  // Owned by the console window, when the program has one: a box without an
  // owner comes up behind the console window and never gets the keyboard,
  // so Enter would not reach it. With no console the owner is null.
  MessageBoxW(GetConsoleWindow(), wideText.c_str(), wideCaption.c_str(), MB_ICONERROR | MB_OK);
}

void ClearConsole() {
  std::cout.flush();
  // The command interpreter's own "cls"; whatever it returns is ignored.
  const int ignored = std::system("cls");
  static_cast<void>(ignored);
}

PathState ProbePath(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return PathState::Unknown;
  // Attributes of the entry itself: a symbolic link is not followed.
  if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return PathState::Present;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return PathState::Missing;
  return PathState::Unknown;
}

TextFile::TextFile(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return;
  // Shared every way, so that the game's own reader hinders a writer (or
  // anything renaming or deleting the file) as little as Windows allows.
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open at all.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // Only an ordinary file: never a directory, a device or a pipe.
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(file);
    return;
  }
  // The C runtime's text mode turns "\r\n" back into "\n" (and stops at a
  // Ctrl-Z), as reading through a stream opened with "r" always did.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_TEXT);
  if (fd < 0) {
    CloseHandle(file);
    return;
  }
  handle_ = fd;
  checked_ = true;
}

TextFile::~TextFile() {
  // Closes the Windows handle with the descriptor.
  if (handle_ >= 0) _close(static_cast<int>(handle_));
}

size_t TextFile::Read(char* buffer, size_t capacity) {
  if (handle_ < 0 || ended_ || capacity == 0) return 0;
  const unsigned chunk = static_cast<unsigned>(capacity < (1u << 30) ? capacity : (1u << 30));
  // Text mode drops the '\r' of each line ending, so a short read says
  // nothing about the end here: only a read of nothing does.
  const int n = _read(static_cast<int>(handle_), buffer, chunk);
  if (n <= 0) {
    ended_ = true;
    return 0;
  }
  consumed_ += static_cast<unsigned long long>(n);
  return static_cast<size_t>(n);
}

namespace {

bool WriteAll(HANDLE file, const std::string& bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    left -= written;
  }
  return true;
}

// What another program holding a file open makes a rename fail with: a
// virus scanner or search indexer looking at a file just written, a backup
// tool, or a second copy of the game reading its record.
bool HeldOpen(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION;
}

// Waits between the tries of a replacement refused as in use: about 150 ms
// in all, then the writer falls back to writing the file in place.
const DWORD kReplaceRetryWaits[] = {1, 2, 4, 8, 15, 25, 40, 55};

}  // namespace

FileAtName InspectName(const std::string& path) {
  FileAtName found;
  found.path = path;
  const std::wstring wide = Widen(path);
  if (wide.empty()) {
    found.kind = FileAtName::Kind::Other;
    return found;
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    found.kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                     ? FileAtName::Kind::Missing
                     : FileAtName::Kind::Other;
  } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // Not followed yet: the link itself is replaced by the new file.
    found.kind = FileAtName::Kind::Missing;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    found.kind = FileAtName::Kind::Directory;
  } else if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    found.kind = FileAtName::Kind::ReadOnlyFile;
  } else {
    found.kind = FileAtName::Kind::WritableFile;
  }
  return found;
}

WriteResult WriteNewFile(const std::string& path, const std::string& bytes, const FileAtName&) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return WriteResult::Failed;
  // CREATE_NEW fails on any existing entry; a reparse point (symbolic link)
  // at the name is opened as itself, never followed. The new file takes the
  // folder's inherited permissions.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return WriteResult::NameTaken;
    if (error == ERROR_ACCESS_DENIED) {
      // A folder at the name gives access denied as well.
      return GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES ? WriteResult::NameTaken
                                                                          : WriteResult::Refused;
    }
    return WriteResult::Failed;
  }
  bool ok = WriteAll(file, bytes);
  if (ok && !FlushFileBuffers(file)) ok = false;
  if (!CloseHandle(file)) ok = false;
  if (!ok) DeleteFileW(wide.c_str());
  return ok ? WriteResult::Done : WriteResult::Failed;
}

WriteResult ReplaceWith(const std::string& from, const std::string& to) {
  const std::wstring wideFrom = Widen(from);
  const std::wstring wideTo = Widen(to);
  if (wideFrom.empty() || wideTo.empty()) return WriteResult::Failed;
  for (size_t attempt = 0;; ++attempt) {
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return WriteResult::Done;
    }
    if (!HeldOpen(GetLastError())) return WriteResult::Failed;
    if (attempt == sizeof kReplaceRetryWaits / sizeof kReplaceRetryWaits[0]) {
      return WriteResult::Refused;
    }
    Sleep(kReplaceRetryWaits[attempt]);
  }
}

bool WriteInPlace(const std::string& path, const std::string& bytes) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return false;
  // Shares everything, so that it opens while others read the file; a
  // reparse point is opened as itself and then refused, never followed.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  // Truncated only once it is known to be an ordinary file.
  ok = ok && SetEndOfFile(file) && WriteAll(file, bytes) && FlushFileBuffers(file);
  if (!CloseHandle(file)) ok = false;
  return ok;
}

bool RemoveFile(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return false;
  if (DeleteFileW(wide.c_str())) return true;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

bool ProcessMayBeAlive(unsigned long id) {
  if (id == 0 || id > std::numeric_limits<DWORD>::max()) return true;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

}  // namespace os
