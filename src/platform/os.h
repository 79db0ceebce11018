// What the rest of the game asks of the operating system, behind one
// interface. os_posix.cpp and os_win32.cpp implement it; CMake picks one.
// The data-file writer's own steps are storage/'s.
#pragma once

#include <string>

namespace os {

// The platform's line ending for text files: "\n" or "\r\n".
extern const char* const kTextNewline;

// Folder of the running program, ending in a path separator; empty when the
// platform cannot tell.
std::string ProgramDirectory();

// Turns a path written with '\' separators into the platform's form.
std::string NativePath(const std::string& backslashPath);

// Whether the library at `path` loads and exports `exportName`. The path is
// used as given, never searched for, so that no other copy of the library
// is picked up. The library stays loaded and the export is never called.
bool ProbeLibrary(const std::string& path, const char* exportName);

// A modal error report with a single OK button; returns once dismissed.
void ShowErrorBox(const char* caption, const char* text);

// Clears the console window.
void ClearConsole();

enum class PathState { Missing, Present, Unknown };

// Whether anything exists at `path`, a broken symbolic link included.
// Unknown when the system will not say (access denied).
PathState ProbePath(const std::string& path);

}  // namespace os
