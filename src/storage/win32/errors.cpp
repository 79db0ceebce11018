// Every error a step of the Windows writer meets, and what it means for the
// write: the one place that decides between another name, a write in place,
// another look and failing.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "storage/steps.h"
#include "storage/win32/errors.h"

namespace storage {
namespace {

bool DiskFull(int error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

WriteResult Meaning(Step step, int error) {
  switch (step) {
    case Step::Create:
      // ERROR_ALREADY_EXISTS also where the name would not open for another
      // entry standing there (a folder gives access denied as well).
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
        return WriteResult::NameTaken;
      }
      // A name too long for the plain calls, or a folder that refuses new
      // entries: the old file's own name may still take the bytes.
      if (error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_ACCESS_DENIED) {
        return WriteResult::InPlace;
      }
      return DiskFull(error) ? WriteResult::InPlace : WriteResult::Failed;
    case Step::Carry:
      // A path that is no UTF-8 names no file to write in place either.
      return error == ERROR_NO_UNICODE_TRANSLATION ? WriteResult::Failed : WriteResult::InPlace;
    case Step::Rename:
      // Another program took the new file away.
      if (error == ERROR_FILE_NOT_FOUND) return WriteResult::Vanished;
      return HeldOpen(error) ? WriteResult::InPlace : WriteResult::Failed;
    case Step::Write:
    case Step::Flush:
    case Step::Settle:
    case Step::InPlace:
      return DiskFull(error) ? WriteResult::InPlace : WriteResult::Failed;
  }
  return WriteResult::Failed;
}

}  // namespace

bool HeldOpen(int error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION;
}

bool NoSecurityHere(int error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

WriteOutcome Outcome(Step step, int error) {
  if (error == 0) return {};
  return {Meaning(step, error), error};
}

}  // namespace storage
