// UTF-8 paths and texts as the wide-character Windows calls take them:
// implemented in platform/os_win32.cpp, for the Windows files of every
// folder.
#pragma once

#include <string>

namespace os {

// Empty on text that is not valid UTF-8 (or on an empty input); callers
// treat an empty wide path as a failure.
std::wstring Widen(const std::string& text);

// Empty on an empty input or one the conversion refuses.
std::string Narrow(const std::wstring& text);

}  // namespace os
