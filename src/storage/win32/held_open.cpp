#include "storage/win32/held_open.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace storage {

const unsigned long kHeldRetryWaits[13] = {1, 2, 4, 8, 15, 15, 15, 15, 15, 15, 15, 15, 15};

void WaitBeforeRetry(unsigned long milliseconds) { Sleep(milliseconds); }

}  // namespace storage
