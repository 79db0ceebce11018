// What Linux's errors mean to the writer, beyond Outcome (storage/steps.h).
#pragma once

namespace storage {

// A call the file system does not answer for this file: it keeps no such
// property, which then reads as none.
bool NotKeptHere(int error);

}  // namespace storage
