// The one policy for a file another program holds open, for every step of
// the Windows writer that meets one (the move of a replacement, the open of
// a write in place).
#pragma once

#include "storage/win32/errors.h"

namespace storage {

// Waits (in milliseconds) between the tries of a step refused while another
// program holds the file open: about 150 ms in all, then the step gives up
// (a refused replacement falls back to writing the file in place). No wait
// is longer than 15 ms, so a program that keeps opening the file for a few
// tens of milliseconds at a time, with short breaks, lets one try through.
extern const unsigned long kHeldRetryWaits[13];

void WaitBeforeRetry(unsigned long milliseconds);

// `step` returns 0 or why it failed, and is tried again after each wait
// while it fails as held open: a bounded loop. The last answer.
template <typename Step>
int WhileHeldOpen(Step step) {
  int error = step();
  for (const unsigned long wait : kHeldRetryWaits) {
    if (error == 0 || !HeldOpen(error)) break;
    WaitBeforeRetry(wait);
    error = step();
  }
  return error;
}

}  // namespace storage
