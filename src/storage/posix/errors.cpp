// Every error a step of the Linux writer meets, and what it means for the
// write: the one place that decides between another name, a write in place,
// another look and failing.
#include <cerrno>

#include "storage/posix/errors.h"
#include "storage/steps.h"

namespace storage {
namespace {

// The folder would not take the new entry (or give up the old one): the file
// itself may still be written in place.
bool FolderRefused(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// No free block or inode, or the quota is used up: the old file's own blocks
// may still take the bytes.
bool OutOfSpace(int error) { return error == ENOSPC || error == EDQUOT; }

WriteResult Meaning(Step step, int error) {
  switch (step) {
    case Step::Create:
      if (error == EEXIST) return WriteResult::NameTaken;
      // Where the old file's own name may still take the bytes.
      return OutOfSpace(error) || FolderRefused(error) || error == ENAMETOOLONG
                 ? WriteResult::InPlace
                 : WriteResult::Failed;
    case Step::Carry:
      // A property the new file cannot be given: the old file keeps its own.
      return WriteResult::InPlace;
    case Step::Write:
    case Step::Flush:
      return OutOfSpace(error) ? WriteResult::InPlace : WriteResult::Failed;
    case Step::Rename:
      // The new file is gone, or another file took the missing one's name
      // (or the name given through /proc named another file): looked at
      // again.
      if (error == ENOENT || error == ESTALE || error == EEXIST) return WriteResult::Vanished;
      // EBUSY: the old file is a mount point (a file bound over it).
      return FolderRefused(error) || error == EBUSY || error == EXDEV || OutOfSpace(error) ||
                     error == EINVAL || error == ENOTSUP
                 ? WriteResult::InPlace
                 : WriteResult::Failed;
    case Step::Settle:
    case Step::InPlace:
      return WriteResult::Failed;
  }
  return WriteResult::Failed;
}

}  // namespace

bool NotKeptHere(int error) {
  return error == ENOTTY || error == ENOTSUP || error == EINVAL || error == ENOSYS;
}

WriteOutcome Outcome(Step step, int error) {
  if (error == 0) return {};
  return {Meaning(step, error), error};
}

}  // namespace storage
