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

// The reverse: stored text with each "\r\n" turned back into "\n" on
// Windows.
inline std::string FromDisk(const std::string& stored) {
#if defined(_WIN32)
  std::string text;
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == '\r' && i + 1 < stored.size() && stored[i + 1] == '\n') continue;
    text += stored[i];
  }
  return text;
#else
  return stored;
#endif
}
