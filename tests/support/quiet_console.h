// The console of a run nobody watches: pauses and screen clears do nothing.
#pragma once

#include <chrono>

#include "console/console.h"

namespace support {

inline void NoPause(std::chrono::milliseconds) {}
inline void NoClear() {}

// Until SetConsoleHooks is called again.
inline void QuietConsole() {
  ConsoleHooks hooks;
  hooks.pause = NoPause;
  hooks.clear = NoClear;
  SetConsoleHooks(hooks);
}

}  // namespace support
