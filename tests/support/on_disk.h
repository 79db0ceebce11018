// Expected file contents as the platform stores text: each "\n" of the
// expected text becomes "\r\n" on Windows and stays "\n" elsewhere.
#pragma once

#include <string>

inline std::string OnDisk(const std::string& text) {
#if defined(_WIN32)
  std::string stored;
  for (char c : text) {
    if (c == '\n') stored += '\r';
    stored += c;
  }
  return stored;
#else
  return text;
#endif
}
