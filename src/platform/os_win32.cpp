// Windows implementation of the platform interface. Paths cross the
// interface as UTF-8 and are handed to the wide-character calls.
#include "platform/os.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>

#include "platform/win32/wide_text.h"

namespace os {

const char* const kTextNewline = "\r\n";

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

namespace {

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

}  // namespace os
